// Imports: the module and the original name of each imported local name.
#include "internal/parts/analyzer/usecase/languages/javascript/binders.h"
#include "internal/parts/analyzer/usecase/languages/result_names.h"

namespace tarvex::parts::analyzer::usecase::languages::javascript {

// Brings both forms of match, a single name or a list of rows, into one loop that fills
// ImportPaths by local name.
Binding NodeImport::PerformBinding(FileBuilder& data, const model::RulesetNode&,
                                   model::LookupResult& match, model::CustomNode*,
                                   model::CustomNode*) {
  const std::string_view importName = ValueView(match.Data, names::kImportName);
  const std::string path = Value(match.Data, names::kImportFrom);
  // The single name becomes one more row, so it also gets the " as " handling below.
  if (!importName.empty()) match.ArrayData.push_back({{names::kImportName, importName}});
  // Without a name or a module path nothing is recorded.
  if (match.ArrayData.empty() || path.empty()) return {};

  const std::string originalName = Value(match.Data, names::kImportOriginalName);
  for (const model::LookupReturn& row : match.ArrayData) {
    std::string local = Value(row, names::kImportName);
    // The match's original name applies to each row; without one, the local name counts as the
    // original.
    std::string original = originalName.empty() ? local : originalName;
    // An alias in the row overrides both: "a as b" from path p is stored as "b", pointing to p and
    // "a".
    if (auto parts = SplitInTwo(local, " as ")) {  // import { a as b }
      original = std::move(parts->first);
      local = std::move(parts->second);
    }
    // A local name imported twice keeps the later entry.
    data.ImportPaths[local] = model::ImportCustomPath{path, std::move(original)};
    data.Imports.insert(path);
  }
  return {std::nullopt, true};
}

}  // namespace tarvex::parts::analyzer::usecase::languages::javascript

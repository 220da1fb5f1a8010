// Imports of Python files: the imported names, their modules and a
// declaration of each name.
#include <string>

#include "internal/infrastructure/monitoring/logs/logs.h"
#include "internal/parts/analyzer/usecase/languages/python/python.h"
#include "internal/parts/analyzer/usecase/languages/result_names.h"

namespace tarvex::parts::analyzer::usecase::languages::python {

Binding NodeImport::PerformBinding(FileBuilder& data, const model::RulesetNode&,
                                   model::LookupResult& match, model::CustomNode* node,
                                   model::CustomNode*) {
  const std::string_view importName = ValueView(match.Data, names::kImportName);
  const std::string from = Value(match.Data, names::kImportFrom);
  if (!importName.empty()) match.ArrayData.push_back({{names::kImportName, importName}});
  if (match.ArrayData.empty() || from.empty()) return {};

  // "from . import views": the names are modules beside the file.
  const bool fromPackage = ValueView(match.Data, names::kDot) == "true";
  const std::string originalName = Value(match.Data, names::kImportOriginalName);
  for (const model::LookupReturn& row : match.ArrayData) {
    std::string local = Value(row, names::kImportName);
    const std::string path = fromPackage ? local : from;
    model::ImportCustomPath record{path, originalName.empty() ? local : originalName};
    if (auto parts = SplitInTwo(local, " as ")) {  // import a as b
      record.OriginalName = std::move(parts->first);
      local = std::move(parts->second);
    }
    // A name or path that is empty would stand for the whole directory.
    if (local.empty() || path.empty()) continue;
    data.ImportPaths[local] = record;
    data.Imports.insert(path);

    model::DeclarationInfo info;
    info.Node = node;
    data.DeclarationNodes[local][""] = std::move(info);
    node->Name = local;
    node->Type = model::CustomNodeType::kDeclaration;
    logs::DebugF("Imported: {} from {}", local, path);
  }
  return {std::nullopt, true};
}

}  // namespace tarvex::parts::analyzer::usecase::languages::python

// Imports of Python files: the imported names, their modules and a
// declaration of each name.
#include <string>

#include "internal/infrastructure/monitoring/logs/logs.h"
#include "internal/parts/analyzer/usecase/languages/python/python.h"
#include "internal/parts/analyzer/usecase/languages/python/result_names.h"

namespace tarvex::parts::analyzer::usecase::languages::python {

namespace {

constexpr std::string_view kAlias = " as ";

std::string trimmed(std::string_view text) {
  constexpr std::string_view kSpace = " \t\r\n\f\v";
  size_t begin = text.find_first_not_of(kSpace);
  if (begin == std::string_view::npos) return {};
  size_t end = text.find_last_not_of(kSpace);
  return std::string(text.substr(begin, end - begin + 1));
}

}  // namespace

Binding NodeImport::PerformBinding(model::AnalyzerData& data, const model::RulesetNode&,
                                   model::LookupResult& match, model::CustomNode* node,
                                   model::CustomNode*) {
  const std::string& importName = Value(match.Data, names::kImportName);
  const std::string& from = Value(match.Data, names::kImportFrom);
  if (!importName.empty()) match.ArrayData.push_back({{names::kImportName, importName}});
  if (match.ArrayData.empty() || from.empty()) return {};

  // "from . import views": the names are modules beside the file.
  const bool fromPackage = Value(match.Data, names::kDot) == "true";
  const std::string& originalName = Value(match.Data, names::kImportOriginalName);
  for (const model::LookupReturn& row : match.ArrayData) {
    std::string local = Value(row, names::kImportName);
    const std::string path = fromPackage ? local : from;
    model::ImportCustomPath record{path, originalName.empty() ? local : originalName};
    if (size_t as = local.find(kAlias);
        as != std::string::npos && local.find(kAlias, as + kAlias.size()) == std::string::npos) {
      record.OriginalName = trimmed(std::string_view(local).substr(0, as));
      local = trimmed(std::string_view(local).substr(as + kAlias.size()));
    }
    // A name or path that is empty would stand for the whole directory.
    if (local.empty() || path.empty()) continue;
    data.ImportPaths[local] = record;
    data.ImportAnalysis[path] = nullptr;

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

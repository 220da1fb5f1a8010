// The Python analyser: the default two passes, Python's own import linking
// and the binder tables.
#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "internal/parts/analyzer/usecase/languages/python/python.h"

namespace tarvex::parts::analyzer::usecase::languages::python {

namespace {

// The length of the longest name of a table.
template <typename Table>
size_t LongestName(const Table& table) {
  size_t longest = 0;
  for (const auto& [name, value] : table) {
    longest = std::max(longest, std::string_view(name).size());
  }
  return longest;
}

// The import a call key names: the whole key, else its first dotted segment
// (then `bySegment` is set). No import name is longer than `longest`, so a
// key's dot is not looked for any further.
const model::ImportCustomPath* importOfKey(const FileBuilder& data, const model::Name& key,
                                           size_t longest, bool& bySegment) {
  bySegment = false;
  auto it = data.ImportPaths.find(key);
  if (it == data.ImportPaths.end()) {
    const std::string_view text = key.view();
    const size_t dot = text.substr(0, longest + 1).find('.');
    if (dot == std::string_view::npos) return nullptr;
    it = data.ImportPaths.find(text.substr(0, dot));
    if (it == data.ImportPaths.end()) return nullptr;
    bySegment = true;
  }
  return &it->second;
}

// What a call of the name reaches in an imported module: the declaration of
// `declared` at module level, else a class of that name, else (also when
// there is no name to look for) the module itself, whose root then stands as
// a class-like process node named `name`.
model::CustomNode* importTarget(model::AnalyzerData& imported,
                                std::optional<std::string_view> declared, const std::string& name) {
  auto decl =
      declared ? imported.DeclarationNodes.find(*declared) : imported.DeclarationNodes.end();
  if (decl != imported.DeclarationNodes.end()) {
    if (model::CustomNode* node = DeclaredNode(imported, *declared, "")) return node;
    if (model::CustomNode* node = ClassDeclarationNode(decl->second)) return node;
  }
  model::CustomNode* root = imported.TrustBoundaryNode;
  if (root == nullptr) return nullptr;
  root->Type = model::CustomNodeType::kClassDeclaration;
  root->SchemaType = model::CustomNodeSchemaType::kProcessNode;
  root->Name = name;
  return root;
}

}  // namespace

model::Result<std::shared_ptr<FileBuilder>> PythonAnalyzerUC::AnalyzeAdvanced() {
  return analyzer_->AnalyzeAdvanced();
}

model::Result<std::shared_ptr<FileBuilder>> PythonAnalyzerUC::AnalyzeBase() {
  return analyzer_->AnalyzeBase();
}

void PythonAnalyzerUC::SetBinders(Binders base, Binders advanced) {
  analyzer_->SetBinders(std::move(base), std::move(advanced));
}

model::NodeListMap PythonAnalyzerUC::ConnectImports(FileBuilder& data, const Links& imports,
                                                    const ImportIsDirectory&) {
  model::NodeListMap unresolved;
  CallLinker linker;
  // A long key is searched only as far as a name of the other table could
  // reach: its first dot within the longest import name, its last dot within
  // the longest name the imported module declares.
  const size_t longestImport = LongestName(data.ImportPaths);
  std::unordered_map<const model::AnalyzerData*, size_t> longestDeclared;
  for (const auto& [key, calls] : data.CallNodes) {
    bool bySegment = false;
    const model::ImportCustomPath* import = importOfKey(data, key, longestImport, bySegment);
    if (import == nullptr) continue;  // not an imported name
    auto analysis = imports.find(import->Path);
    if (analysis == imports.end() || analysis->second == nullptr) {
      auto& list = unresolved[import->Path];
      list.insert(list.end(), calls.begin(), calls.end());
      continue;
    }

    model::AnalyzerData& imported = *analysis->second;
    const std::string_view text = key.view();
    const std::string name =
        import->OriginalName.empty() ? std::string(text) : import->OriginalName;
    // The declared name: the key's last dotted segment, else the name.
    size_t from = 0;
    if (bySegment && text.size() > model::kLongName) {
      auto [longest, fresh] = longestDeclared.try_emplace(&imported, 0);
      if (fresh) longest->second = LongestName(imported.DeclarationNodes);
      from = text.size() - std::min(text.size(), longest->second + 1);
    }
    const size_t lastDot = text.substr(from).rfind('.');
    model::CustomNode* target = nullptr;
    if (lastDot != std::string_view::npos) {
      target = importTarget(imported, text.substr(from + lastDot + 1), name);
    } else if (from == 0) {
      target = importTarget(imported, name, name);
    } else {
      target = importTarget(imported, std::nullopt, name);  // longer than every declared name
    }
    if (target == nullptr) continue;
    linker.Link(target, calls);
    model::DeclarationInfo info;
    info.Node = target;
    data.DeclarationNodes[name][""] = std::move(info);
    if (auto own = longestDeclared.find(&data); own != longestDeclared.end()) {
      own->second = std::max(own->second, name.size());  // a module that imports itself
    }
  }
  return unresolved;
}

std::shared_ptr<LanguageAnalyzer> NewPythonAnalyzerUC(
    model::CustomTree tree, std::shared_ptr<const model::RulesetMap> rules) {
  return std::make_shared<PythonAnalyzerUC>(
      NewDefaultAnalyzerUC(std::move(tree), std::move(rules)));
}

Binders BaseBinders() {
  return {
      {"import_paths", std::make_shared<NodeImport>()},
      {"calls", std::make_shared<NodeCall>()},
      {"declarations", std::make_shared<NodeDeclaration>()},
  };
}

Binders AdvancedBinders(std::shared_ptr<BindingPerformer> router,
                        std::shared_ptr<BindingPerformer> entity,
                        std::shared_ptr<BindingPerformer> externalEntity) {
  Binders binders = {{"calls_flask", std::make_shared<NodeCall>(/*callerFromObject=*/true)}};
  if (router != nullptr) binders.push_back({"routing", std::move(router)});
  binders.push_back({"route_node", std::make_shared<NodeRoute>()});
  binders.push_back({"boto3", std::make_shared<NodeBoto>()});
  binders.push_back({"file", std::make_shared<NodeFile>()});
  binders.push_back({"cli", std::make_shared<NodeCLI>()});
  if (entity != nullptr) binders.push_back({"storage_node", std::move(entity)});
  if (externalEntity != nullptr) binders.push_back({"external_entity", std::move(externalEntity)});
  return binders;
}

}  // namespace tarvex::parts::analyzer::usecase::languages::python

// The Python analyser: the default two passes, Python's own import linking
// and the binder tables.
#include <string>
#include <string_view>
#include <utility>

#include "internal/parts/analyzer/usecase/languages/python/python.h"

namespace tarvex::parts::analyzer::usecase::languages::python {

namespace {

// The import a call key names: the whole key, else its first dotted segment.
const model::ImportCustomPath* importOfKey(const model::AnalyzerData& data,
                                           const std::string& key) {
  auto it = data.ImportPaths.find(key);
  if (it == data.ImportPaths.end()) {
    size_t dot = key.find('.');
    if (dot == std::string::npos) return nullptr;
    it = data.ImportPaths.find(key.substr(0, dot));
    if (it == data.ImportPaths.end()) return nullptr;
  }
  return &it->second;
}

// What a call of the name reaches in an imported module: its declaration at
// module level, else a class of that name, else the module itself, whose root
// then stands as a class-like process node named `name`.
model::CustomNode* importTarget(model::AnalyzerData& imported, const std::string& declared,
                                const std::string& name) {
  if (auto decl = imported.DeclarationNodes.find(declared);
      decl != imported.DeclarationNodes.end()) {
    if (model::CustomNode* node = DeclaredNode(imported, declared, "")) return node;
    if (model::CustomNode* node = ClassDeclarationNode(decl->second)) return node;
  }
  model::CustomNode* root = imported.TrustBoundaryNode;
  if (root == nullptr) return nullptr;
  root->Type = model::CustomNodeType::kClassDeclaration;
  NoteClassEntry();
  root->SchemaType = model::CustomNodeSchemaType::kProcessNode;
  root->Name = name;
  return root;
}

}  // namespace

model::Result<std::shared_ptr<model::AnalyzerData>> PythonAnalyzerUC::AnalyzeAdvanced() {
  return analyzer_->AnalyzeAdvanced();
}

model::Result<std::shared_ptr<model::AnalyzerData>> PythonAnalyzerUC::AnalyzeBase() {
  return analyzer_->AnalyzeBase();
}

void PythonAnalyzerUC::SetBinders(Binders base, Binders advanced) {
  analyzer_->SetBinders(std::move(base), std::move(advanced));
}

model::NodeListMap PythonAnalyzerUC::ConnectImports(model::AnalyzerData& data,
                                                    const ImportIsDirectory&) {
  model::NodeListMap unresolved;
  CallLinker linker;
  for (const auto& [key, calls] : data.CallNodes) {
    const model::ImportCustomPath* import = importOfKey(data, key);
    if (import == nullptr) continue;  // not an imported name
    auto analysis = data.ImportAnalysis.find(import->Path);
    if (analysis == data.ImportAnalysis.end() || analysis->second == nullptr) {
      auto& list = unresolved[import->Path];
      list.insert(list.end(), calls.begin(), calls.end());
      continue;
    }

    const std::string& name = import->OriginalName.empty() ? key : import->OriginalName;
    size_t lastDot = key.rfind('.');
    const std::string declared = lastDot == std::string::npos ? name : key.substr(lastDot + 1);
    model::CustomNode* target = importTarget(*analysis->second, declared, name);
    if (target == nullptr) continue;
    linker.Link(target, calls);
    model::DeclarationInfo info;
    info.Node = target;
    data.DeclarationNodes[name][""] = std::move(info);
    if (target->Type == model::CustomNodeType::kClassDeclaration) NoteClassEntry();
  }
  return unresolved;
}

std::shared_ptr<LanguageAnalyzer> NewPythonAnalyzerUC(
    model::CustomTree tree, std::shared_ptr<model::NodeMap> storages,
    std::shared_ptr<const model::RulesetMap> rules, std::shared_ptr<model::Tables> tables,
    model::SharedAccess* shared) {
  return std::make_shared<PythonAnalyzerUC>(NewDefaultAnalyzerUC(
      std::move(tree), std::move(storages), std::move(rules), std::move(tables), shared));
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

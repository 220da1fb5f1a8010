// The Python analyser and the handlers (binders) of the Python rule sets.
//
// PythonAnalyzerUC wraps the default two-pass analyser and links a file's
// calls to the declarations of the local modules it imports in its own way:
// a call key may be dotted (module.function), and a module that does not
// declare the name stands itself for it (its root node becomes a class-like
// process node named after the import).
//
// Binders of the base pass: NodeImport ("import_paths"), NodeCall ("calls"),
// NodeDeclaration ("declarations"). Binders of the advanced pass: NodeCall
// ("calls_flask", where the decorated function stands for the caller),
// NodeRoute ("route_node"), NodeBoto ("boto3"), NodeFile ("file"), NodeCLI
// ("cli"); the shared router, entity and external-entity binders serve the
// rule sets "routing", "storage_node" and "external_entity".
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "internal/domain/model/analysis.h"
#include "internal/parts/analyzer/usecase/languages/languages.h"

namespace tarvex::parts::analyzer::usecase::languages::python {

// Declares functions, classes, variables and the attributes of module-level
// a.b(...) calls. In Python the last declaration of a name in a scope is the
// one kept; a name equal to its scope's own name (a method named like its
// class) is refused.
class NodeDeclaration : public BindingPerformer {
 public:
  Binding PerformBinding(FileBuilder& data, const model::RulesetNode& rule,
                         model::LookupResult& match, model::CustomNode* node,
                         model::CustomNode* closestNamedParent) override;

 private:
  // Records the name one row declares; false when the row declares nothing or
  // the name is refused.
  static bool processDeclaration(FileBuilder& data, model::CustomNode* node,
                                 model::CustomNode* closestNamedParent,
                                 const model::RulesetNode& rule, const model::LookupReturn& row);
};

// Records imported names, their module paths and an import declaration for
// each; logs "Imported: <name> from <path>" at debug level.
class NodeImport : public BindingPerformer {
 public:
  Binding PerformBinding(FileBuilder& data, const model::RulesetNode& rule,
                         model::LookupResult& match, model::CustomNode* node,
                         model::CustomNode* closestNamedParent) override;
};

// Registers a call under the called name and links the called declaration
// below it; arguments that name an import register the call under them too.
class NodeCall : public BindingPerformer {
 public:
  // With callerFromObject, a match's `object_name` that names a module-level
  // declaration makes that declaration the caller (a decorated function calls
  // its decorator); only the decorator rules ask for it.
  explicit NodeCall(bool callerFromObject = false) : callerFromObject_(callerFromObject) {}

  Binding PerformBinding(FileBuilder& data, const model::RulesetNode& rule,
                         model::LookupResult& match, model::CustomNode* node,
                         model::CustomNode* closestNamedParent) override;

 private:
  bool callerFromObject_;
};

// Makes routes (Flask and FastAPI decorators, Flask add_url_rule, Django
// path/url/re_path and router.register) and moves each under its router.
class NodeRoute : public BindingPerformer {
 public:
  Binding PerformBinding(FileBuilder& data, const model::RulesetNode& rule,
                         model::LookupResult& match, model::CustomNode* node,
                         model::CustomNode* closestNamedParent) override;
};

// Turns boto3.client("s3") and boto3.resource("dynamodb") into a class-like
// process node "<service> Service" tagged "boto3" and the service.
class NodeBoto : public BindingPerformer {
 public:
  Binding PerformBinding(FileBuilder& data, const model::RulesetNode& rule,
                         model::LookupResult& match, model::CustomNode* node,
                         model::CustomNode* closestNamedParent) override;
};

// Turns a call of open() into a "Storage" process node with a "Local File
// storage" data store.
class NodeFile : public BindingPerformer {
 public:
  Binding PerformBinding(FileBuilder& data, const model::RulesetNode& rule,
                         model::LookupResult& match, model::CustomNode* node,
                         model::CustomNode* closestNamedParent) override;
};

// Turns a call of input() into the node "Input" tagged "Command Line
// Interface".
class NodeCLI : public BindingPerformer {
 public:
  Binding PerformBinding(FileBuilder& data, const model::RulesetNode& rule,
                         model::LookupResult& match, model::CustomNode* node,
                         model::CustomNode* closestNamedParent) override;
};

// The language analyser of one Python file: the default analyser, with
// Python's own ConnectImports.
class PythonAnalyzerUC : public LanguageAnalyzer {
 public:
  explicit PythonAnalyzerUC(std::shared_ptr<LanguageAnalyzer> analyzer)
      : analyzer_(std::move(analyzer)) {}

  model::Result<std::shared_ptr<FileBuilder>> AnalyzeAdvanced() override;
  model::Result<std::shared_ptr<FileBuilder>> AnalyzeBase() override;
  // Links every call whose key names a local module (the whole key, else its
  // first dotted segment) to the declaration in that module's analysis: the
  // declaration in the empty scope, else a class, else the module's root;
  // gives the calls of modules without analysis by import path.
  // `importIsDirectory` is not used.
  model::NodeListMap ConnectImports(FileBuilder& data, const Links& imports,
                                    const ImportIsDirectory& importIsDirectory) override;
  void SetBinders(Binders base, Binders advanced) override;

 private:
  std::shared_ptr<LanguageAnalyzer> analyzer_;
};

// A Python analyser for one parsed file (arguments as NewDefaultAnalyzerUC's).
std::shared_ptr<LanguageAnalyzer> NewPythonAnalyzerUC(
    model::CustomTree tree, std::shared_ptr<const model::RulesetMap> rules);

// The base-pass binders of the Python rule sets, new instances, in the order
// they are tried on a node: imports, calls, then declarations, so that a node
// both calls and declares (def f() -> Message) keeps its declaration type.
Binders BaseBinders();

// The advanced-pass binders of the Python rule sets, new instances, with the
// shared binders of "routing", "storage_node" and "external_entity" (each left
// out when null). Decorator calls are bound before routes, so that a
// decorated route handler keeps the type Route.
Binders AdvancedBinders(std::shared_ptr<BindingPerformer> router,
                        std::shared_ptr<BindingPerformer> entity,
                        std::shared_ptr<BindingPerformer> externalEntity);

}  // namespace tarvex::parts::analyzer::usecase::languages::python

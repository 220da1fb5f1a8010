// The rule-set handlers (binders) of JavaScript and TypeScript. Base pass:
// declarations, imports, exports and calls, which fill the file's tables.
// Advanced pass: routers and routes, data stores, the entities kept in them,
// external services and the key/value tables of object literals. Python uses
// NodeRouter, NodeEntity and NodeExternalEntity for its rule sets of the same
// names. Binders hold no state.
#pragma once

#include <string>

#include "internal/parts/analyzer/usecase/languages/languages.h"

namespace tarvex::parts::analyzer::usecase::languages::javascript {

// Rule set "declarations": names declaration nodes, records them by scope,
// ties a typed parameter to its type's declaration, takes attributes from the
// declared value; a "database_model" parameter stands for a data store.
class NodeDeclaration : public BindingPerformer {
 public:
  Binding PerformBinding(FileBuilder& data, const model::RulesetNode& rule,
                         model::LookupResult& match, model::CustomNode* node,
                         model::CustomNode* closestNamedParent) override;

 private:
  // False when the row declares no name, or a name already declared.
  static bool processDeclaration(FileBuilder& data, model::CustomNode* node,
                                 model::CustomNode* closestNamedParent,
                                 const model::RulesetNode& rule, const model::LookupReturn& row);
};

// Rule set "import_paths": where each imported local name comes from.
class NodeImport : public BindingPerformer {
 public:
  Binding PerformBinding(FileBuilder& data, const model::RulesetNode& rule,
                         model::LookupResult& match, model::CustomNode* node,
                         model::CustomNode* closestNamedParent) override;
};

// Rule set "calls": records the called name and links a call to the
// declaration it names in the file.
class NodeCall : public BindingPerformer {
 public:
  Binding PerformBinding(FileBuilder& data, const model::RulesetNode& rule,
                         model::LookupResult& match, model::CustomNode* node,
                         model::CustomNode* closestNamedParent) override;
};

// Rule set "export_paths": the node each exported name stands for.
class NodeExport : public BindingPerformer {
 public:
  Binding PerformBinding(FileBuilder& data, const model::RulesetNode& rule,
                         model::LookupResult& match, model::CustomNode* node,
                         model::CustomNode* closestNamedParent) override;
};

// Rule set "routing": a router (an application or router object, a
// controller class); the first binding of a name stays.
class NodeRouter : public BindingPerformer {
 public:
  Binding PerformBinding(FileBuilder& data, const model::RulesetNode& rule,
                         model::LookupResult& match, model::CustomNode* node,
                         model::CustomNode* closestNamedParent) override;
};

// Rule set "route_node": a route, moved under its router (also one that an
// imported file declares).
class NodeRoute : public BindingPerformer {
 public:
  Binding PerformBinding(FileBuilder& data, const model::RulesetNode& rule,
                         model::LookupResult& match, model::CustomNode* node,
                         model::CustomNode* closestNamedParent) override;
};

// Rule set "hash": the key/value table of a variable's object literal.
class NodeHash : public BindingPerformer {
 public:
  Binding PerformBinding(FileBuilder& data, const model::RulesetNode& rule,
                         model::LookupResult& match, model::CustomNode* node,
                         model::CustomNode* closestNamedParent) override;
};

// Rule set "storage": a data store, or the fields of a data model.
class NodeStorage : public BindingPerformer {
 public:
  Binding PerformBinding(FileBuilder& data, const model::RulesetNode& rule,
                         model::LookupResult& match, model::CustomNode* node,
                         model::CustomNode* closestNamedParent) override;
};

// Rule set "storage_node": an entity (model operation) on a known data store.
class NodeEntity : public BindingPerformer {
 public:
  Binding PerformBinding(FileBuilder& data, const model::RulesetNode& rule,
                         model::LookupResult& match, model::CustomNode* node,
                         model::CustomNode* closestNamedParent) override;
};

// Rule set "external_entity": an outside service reached from the code, or an
// attribute that an imported identifier gives the place that uses it.
class NodeExternalEntity : public BindingPerformer {
 public:
  Binding PerformBinding(FileBuilder& data, const model::RulesetNode& rule,
                         model::LookupResult& match, model::CustomNode* node,
                         model::CustomNode* closestNamedParent) override;
  bool RequiresLibraryImport() const override { return true; }
};

}  // namespace tarvex::parts::analyzer::usecase::languages::javascript

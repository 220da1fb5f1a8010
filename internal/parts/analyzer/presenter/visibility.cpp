// Which nodes of the walked tree stay: every node starts hidden, the
// verbosity level and the chosen function show some, pruning removes the rest.

#include <algorithm>

#include "internal/parts/analyzer/presenter/analyzer_presenter.h"
#include "internal/parts/analyzer/presenter/tree.h"
#include "internal/parts/analyzer/usecase/cli/cli.h"

namespace tarvex::parts::analyzer::presenter {

using model::CustomNodeSchemaType;
using model::CustomNodeType;
using model::SchemaNode;

namespace {

// Data stores and external entities: what level 0 keeps.
bool HasSignificantSchemaType(const SchemaNode* node) {
  if (node->Node == nullptr) return false;
  auto t = node->Node->SchemaType;
  return t == CustomNodeSchemaType::kExternalEntityNode ||
         t == CustomNodeSchemaType::kDatastoreNode;
}

bool IsSignificant(const SchemaNode* node) {
  if (HasSignificantSchemaType(node)) return true;
  if (node->Node == nullptr) return false;
  switch (node->Node->Type) {
    case CustomNodeType::kEntity:
    case CustomNodeType::kRouter:
    case CustomNodeType::kRoute:
    case CustomNodeType::kCall:
    case CustomNodeType::kFunctionDeclaration:
    case CustomNodeType::kClassDeclaration:
      return true;
    default:
      return false;
  }
}

// Shows the node and its ancestors. A shown node's ancestors are shown
// already, so the climb ends there.
void UnignoreBranch(SchemaNode* node) {
  for (; node != nullptr && node->Ignore; node = node->Parent) node->Ignore = false;
}

void UnignoreTree(SchemaNode* node) {
  ForEachInTree(node, [](SchemaNode* n) { n->Ignore = false; });
}

}  // namespace

void analyzerPresenter::defineVerboseLevel(SchemaNode* box, const model::Params& params) const {
  switch (params.Verbose) {
    case 0:
      ForEachInTree(box, [](SchemaNode* n) {
        if (n->Child.empty() && HasSignificantSchemaType(n)) UnignoreBranch(n);
      });
      return;
    case 1:
      if (params.WalkMode) {
        ForEachInTree(box, [](SchemaNode* n) {
          bool attributed = !n->SmartAttributes.empty() ||
                            std::any_of(n->Attributes.begin(), n->Attributes.end(),
                                        [](const std::string& a) { return a != "function"; });
          if (attributed) UnignoreBranch(n);
        });
        return;
      }
      {
        // Pre-order, carrying the nearest significant node on the path
        // (the node itself included).
        std::vector<std::pair<SchemaNode*, SchemaNode*>> stack{{box, nullptr}};
        while (!stack.empty()) {
          auto [n, above] = stack.back();
          stack.pop_back();
          SchemaNode* nearest = IsSignificant(n) ? n : above;
          if (n->Child.empty()) {
            if (n->KnownParents.size() <= 1 && nearest != nullptr) UnignoreBranch(nearest);
            continue;
          }
          for (auto it = n->Child.rbegin(); it != n->Child.rend(); ++it) {
            stack.emplace_back(*it, nearest);
          }
        }
      }
      return;
    case 2:
      UnignoreTree(box);
      return;
    default:
      return;  // an unknown level shows nothing
  }
}

void analyzerPresenter::ignoreAllExcept(SchemaNode* box, const model::Params& params,
                                        const model::Analysis& analysis) const {
  if (params.Function.empty()) return;
  // The function the prompt accepted, by its declaration's node.
  SchemaNode* chosen = nullptr;
  const model::DeclarationInfo* declaration =
      usecase::cli::FindDeclaration(analysis.Declarations, params.Function);
  if (declaration != nullptr && declaration->Node != nullptr &&
      declaration->Node->SchemaNode() != nullptr) {
    SchemaNode* s = declaration->Node->SchemaNode();
    ForEachInTree(box, [&](SchemaNode* n) {
      if (n == s) chosen = s;
    });
  }
  std::vector<SchemaNode*> shown;
  ForEachInTree(box, [&](SchemaNode* n) {
    n->Ignore = true;
    // Without a declaration, nodes named exactly as typed.
    if (chosen == nullptr && n->Node != nullptr && n->Node->Name == params.Function) {
      shown.push_back(n);
    }
  });
  if (chosen != nullptr) shown.push_back(chosen);
  for (SchemaNode* n : shown) UnignoreTree(n);
}

bool analyzerPresenter::deleteIgnored(SchemaNode* node, model::SchemaData& data) const {
  // Post-order: a node's children are pruned before the node decides on them.
  std::vector<std::pair<SchemaNode*, size_t>> stack{{node, 0}};
  while (!stack.empty()) {
    auto& [n, next] = stack.back();
    if (next < n->Child.size()) {
      SchemaNode* child = n->Child[next++];
      stack.emplace_back(child, 0);
      continue;
    }
    size_t kept = 0;
    for (SchemaNode* child : n->Child) {
      if (child->Ignore) {
        data.NodesMap.erase(child->Id);
      } else {
        n->Child[kept++] = child;
      }
    }
    if (kept > 0) n->Ignore = false;  // a shown descendant keeps its ancestors
    n->Child.resize(kept);
    stack.pop_back();
  }
  return node->Ignore;
}

}  // namespace tarvex::parts::analyzer::presenter

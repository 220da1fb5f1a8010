// Walks over the diagram tree (Child lists from a node), with a stack of
// their own.
#pragma once

#include <vector>

#include "internal/domain/model/schema.h"

namespace tarvex::parts::analyzer::presenter {

// Calls fn on top and every node below it, parents before children,
// children in list order.
template <typename Fn>
void ForEachInTree(model::SchemaNode* top, Fn&& fn) {
  if (top == nullptr) return;
  std::vector<model::SchemaNode*> stack{top};
  while (!stack.empty()) {
    model::SchemaNode* node = stack.back();
    stack.pop_back();
    fn(node);
    for (auto it = node->Child.rbegin(); it != node->Child.rend(); ++it) stack.push_back(*it);
  }
}

}  // namespace tarvex::parts::analyzer::presenter

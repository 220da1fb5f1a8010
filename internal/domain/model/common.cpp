/*
 * Collects nodes and attribute names from concurrent tasks under one mutex, and numbers each node
 * by when it was first published.
 */
#include "internal/domain/model/common.h"

namespace tarvex::model {

void Common::AddGeneralAttributes(const std::vector<std::string>& names) {
  tools::MutexLock lock(mu);
  GeneralAttributes.insert(names.begin(), names.end());
}

// The table entry and the number are written under one lock, so the numbering follows the order of
// the publications.
void Common::publish(NodeMap& table, const std::string& key, CustomNode* node) {
  tools::MutexLock lock(mu);
  table[key] = node;
  // Numbers start at 1, which leaves 0 for unpublished nodes; a node published again keeps its
  // first number.
  published_.try_emplace(node, published_.size() + 1);
}

void Common::AddExternalEntity(const std::string& key, CustomNode* node) {
  publish(ExternalEntities, key, node);
}

void Common::AddStorage(const std::string& key, CustomNode* node) { publish(Storages, key, node); }

void Common::AddRoute(const std::string& key, CustomNode* node) { publish(Routes, key, node); }

void Common::AddAttributeNode(const std::string& key, CustomNode* node) {
  publish(AttributesMap, key, node);
}

uint64_t Common::PublishedAs(const CustomNode* node) const {
  tools::MutexLock lock(mu);
  auto it = published_.find(node);
  return it == published_.end() ? 0 : it->second;
}

std::unique_ptr<Common> NewCommon() { return std::make_unique<Common>(); }

}  // namespace tarvex::model

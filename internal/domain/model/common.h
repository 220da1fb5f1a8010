// The run-wide collector, written by every analysis task through its adders.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "internal/domain/model/analysis.h"
#include "tools/mutex.h"

namespace tarvex::model {

// The tables are written through the adders, under mu, and read once no adder
// runs any more.
struct Common {
  mutable tools::Mutex mu;
  std::set<std::string> GeneralAttributes;
  NodeMap ExternalEntities;
  NodeMap Storages;
  NodeMap Routes;
  NodeMap AttributesMap;

  void AddGeneralAttributes(const std::vector<std::string>& names);
  // A later node under an existing key replaces the earlier one.
  void AddExternalEntity(const std::string& key, CustomNode* node);
  void AddStorage(const std::string& key, CustomNode* node);
  void AddRoute(const std::string& key, CustomNode* node);
  void AddAttributeNode(const std::string& key, CustomNode* node);

  // The place of a node in the order in which nodes were first published
  // (into any table); 0 for a node never published. Entries keyed by a
  // node's random id are read in this order, which the publishers keep
  // defined. Read it, like the tables, once no adder runs any more.
  uint64_t PublishedAs(const CustomNode* node) const EXCLUDES(mu);

 private:
  void publish(NodeMap& table, const std::string& key, CustomNode* node) EXCLUDES(mu);

  std::unordered_map<const CustomNode*, uint64_t> published_ GUARDED_BY(mu);
};

std::unique_ptr<Common> NewCommon();

}  // namespace tarvex::model

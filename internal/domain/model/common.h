// The run-wide collector, written by every analysis task through its adders.
#pragma once

#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "internal/domain/model/analysis.h"

namespace tarvex::model {

struct Common {
  std::mutex mu;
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
};

std::unique_ptr<Common> NewCommon();

}  // namespace tarvex::model

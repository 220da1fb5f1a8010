#include "internal/domain/model/common.h"

namespace tarvex::model {

void Common::AddGeneralAttributes(const std::vector<std::string>& names) {
  std::lock_guard<std::mutex> lock(mu);
  GeneralAttributes.insert(names.begin(), names.end());
}

void Common::AddExternalEntity(const std::string& key, CustomNode* node) {
  std::lock_guard<std::mutex> lock(mu);
  ExternalEntities[key] = node;
}

void Common::AddStorage(const std::string& key, CustomNode* node) {
  std::lock_guard<std::mutex> lock(mu);
  Storages[key] = node;
}

void Common::AddRoute(const std::string& key, CustomNode* node) {
  std::lock_guard<std::mutex> lock(mu);
  Routes[key] = node;
}

void Common::AddAttributeNode(const std::string& key, CustomNode* node) {
  std::lock_guard<std::mutex> lock(mu);
  AttributesMap[key] = node;
}

std::unique_ptr<Common> NewCommon() { return std::make_unique<Common>(); }

}  // namespace tarvex::model

// The keyword lists of the package look-up, as read from a language's
// "search_keywords.yaml".
#pragma once

#include <string>
#include <vector>

namespace tarvex::model {

// One keyword entry.
struct PackageKeywords {
  std::vector<std::string> Keywords;              // "search_by"
  std::vector<std::string> AdditionalAttributes;  // "add_attributes"
  std::string EntityName;                         // "entity_name"
};

// One package-name entry.
struct PackageName {
  std::string Name;                     // "name"
  std::string Type;                     // "type": a schema type
  std::vector<std::string> Attributes;  // "attributes"
  std::string EntityName;               // "entity_name"
};

// The keyword lists of one language, or of all languages joined kind by kind.
struct SearchKeywords {
  std::vector<PackageKeywords> ExtKeywords;       // "ext_package_keywords"
  std::vector<PackageKeywords> DataStores;        // "ds_package_keywords"
  std::vector<PackageKeywords> InternalKeywords;  // "internal_package_keywords"
  std::vector<PackageName> PkgNames;              // "ext_package_names"
};

}  // namespace tarvex::model

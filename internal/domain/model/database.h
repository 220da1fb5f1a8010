// Data models found in the analysed code.
#pragma once

#include <string>
#include <unordered_map>

namespace tarvex::model {

// Column name -> column type text of one data model.
struct Fields : std::unordered_map<std::string, std::string> {
  // "name = type\n" for every column, in no fixed order.
  std::string GetString() const;
};

// The data models that the files of one chain declare, and the identifiers
// that stand for them.
struct Tables {
  std::unordered_map<std::string, model::Fields> Fields;           // model name -> its columns
  std::unordered_map<std::string, std::string> EntityIdentifiers;  // identifier -> model name
};

}  // namespace tarvex::model

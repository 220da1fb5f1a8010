// Data models found in the analysed code.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>

namespace tarvex::model {

// Column name -> column type text of one data model.
struct Fields : std::unordered_map<std::string, std::string> {
  // "name = type\n" for every column, in no fixed order.
  std::string GetString() const;
};

struct Tables {
  std::unordered_map<std::string, model::Fields> Fields;           // model name -> its columns
  std::unordered_map<std::string, std::string> EntityIdentifiers;  // identifier -> model name
};

// Empty tables with both maps present; shared by a file's analysis and the
// analyses of the files it follows.
std::shared_ptr<Tables> NewTables();

}  // namespace tarvex::model

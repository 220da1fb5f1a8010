/*
 * Flattens a column map into one text; a map without columns gives an empty string.
 */
#include "internal/domain/model/database.h"

namespace tarvex::model {

std::string Fields::GetString() const {
  std::string out;
  for (const auto& [name, type] : *this) {
    out.append(name);
    out.append(" = ");
    out.append(type);
    out.push_back('\n');
  }
  return out;
}

}  // namespace tarvex::model

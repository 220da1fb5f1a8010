// The parser use case.
#pragma once

#include <memory>

#include "internal/parts/parser/parser.h"

namespace tarvex::parts::parser::usecase {

// A parser use case with an empty memo of unsupported extensions. It may be
// used by several threads at once.
std::shared_ptr<IParserUC> NewParserUC();

}  // namespace tarvex::parts::parser::usecase

#pragma once

#include <memory>

#include "internal/parts/config/config.h"

namespace tarvex::parts::config::usecase {

// A profiles-file use case with a cache of its own.
std::shared_ptr<IConfigUC> NewConfigUC();

}  // namespace tarvex::parts::config::usecase

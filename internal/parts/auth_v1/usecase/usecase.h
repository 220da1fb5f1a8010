#pragma once

#include <memory>

#include "internal/parts/auth_v1/auth_v1.h"
#include "internal/parts/config/config.h"

namespace tarvex::parts::auth_v1::usecase {

// A client-credentials use case reading profiles through its own profiles-file
// use case.
std::shared_ptr<IAuthV1UC> NewAuthV1UC(std::shared_ptr<config::IConfigUC> config_uc);

}  // namespace tarvex::parts::auth_v1::usecase

#pragma once

#include <memory>
#include <string>

#include "internal/parts/auth/auth.h"

namespace tarvex::parts::auth::usecase {

// A browser sign-in use case for the platform's domain, the machine name of
// its netrc entry.
std::shared_ptr<IAuthUC> NewAuthUC(std::string site_name);

}  // namespace tarvex::parts::auth::usecase

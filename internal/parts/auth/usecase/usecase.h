#pragma once

#include <memory>
#include <string>

#include "internal/parts/auth/auth.h"
#include "tools/console.h"

namespace tarvex::parts::auth::usecase {

// A browser sign-in use case for the platform's domain, the machine name of
// its netrc entry. When the browser cannot be started and the console is a
// terminal, the sign-in address is shown there instead.
std::shared_ptr<IAuthUC> NewAuthUC(std::string site_name,
                                   tools::Console console = tools::Console::StandardError());

}  // namespace tarvex::parts::auth::usecase

#pragma once

#include <string>

#include "internal/domain/model/errors.h"

namespace tarvex::tools {

// Starts the system's handler for web addresses on the address and returns at
// once. On Linux this is `xdg-open` found on PATH, started directly (never
// through a shell) and not waited for; the result is the failure to start it,
// such as no `xdg-open` on PATH (the spawn reports a failed start itself).
model::Error OpenUrl(const std::string& url);

}  // namespace tarvex::tools

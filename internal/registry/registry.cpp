#include "internal/registry/registry.h"

namespace tarvex::registry {

UC NewUC() { return UC{}; }

}  // namespace tarvex::registry

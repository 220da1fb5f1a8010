// Wiring of the long-lived use cases.
#pragma once

namespace tarvex::registry {

// The registry record: the run-mode use case and the use cases of the command
// handlers. Filled as the parts come into being.
struct UC {};

UC NewUC();

}  // namespace tarvex::registry

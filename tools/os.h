// Files the program writes: the crash log (and, with the diagram records, the
// result file).
#pragma once

#include <string>

#include "internal/domain/model/errors.h"

namespace tarvex::tools {

// Creates the folder with every missing parent (0777 before the umask),
// creates or empties the file in it (0666) and writes the text. The first
// failing step's error is returned.
model::Error WriteToFile(const std::string& folder, const std::string& name,
                         const std::string& text);

// Writes a file atomically: a temporary file with the given mode in the same
// folder, then a rename over the target. On failure the target is unchanged.
model::Error WriteFileAtomic(const std::string& path, const std::string& content,
                             unsigned mode = 0600);

}  // namespace tarvex::tools

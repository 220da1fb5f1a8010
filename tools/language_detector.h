// Names the programming language of a file from its name and, for a file
// without an extension, from its "#!" line. The analysis supports the answers
// "JavaScript", "TypeScript" and "Python"; every other answer, the empty text
// included, stands for a language it does not analyse.
#pragma once

#include <string_view>

namespace tarvex::tools {

// The language of a file, given its name (the last path element, or a whole
// path) and its content. Only the extension decides, or, when the name has no
// extension, an interpreter named on the first line: `node` gives
// "JavaScript", `python` (any version) "Python".
std::string_view DetectLanguage(std::string_view filename, std::string_view content);

// The same for a name alone (a file that an import points to): only the
// extension decides.
std::string_view DetectLanguageByName(std::string_view filename);

// Whether DetectLanguage needs the file's content to tell its language (the
// name alone tells it for a name with an extension).
bool NeedsContent(std::string_view filename);

}  // namespace tarvex::tools

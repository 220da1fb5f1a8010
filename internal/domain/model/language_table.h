// The supported languages by name and the file extensions that stand for
// them: those their records list, and, apart, the further ones the language
// detector (tools/language_detector.h) also takes for them. The records
// (parser.h) and the detector both read these tables; nothing else names an
// extension of a supported language.
#pragma once

#include <array>
#include <string_view>

namespace tarvex::model {

inline constexpr std::string_view kJavaScript = "JavaScript";
inline constexpr std::string_view kTypeScript = "TypeScript";
inline constexpr std::string_view kPython = "Python";

struct LanguageExtension {
  std::string_view Language;
  std::string_view Extension;  // with the leading dot
};

// The extensions of the language records, in record order.
inline constexpr std::array<LanguageExtension, 3> kRecordExtensions = {{
    {kJavaScript, ".js"},
    {kTypeScript, ".ts"},
    {kPython, ".py"},
}};

// Further extensions the detector takes for a supported language. The
// records do not list them: an import is not completed with them, and an
// ignore-file extension is matched against the records' extensions only.
inline constexpr std::array<LanguageExtension, 2> kDetectedExtensions = {{
    {kJavaScript, ".mjs"},
    {kJavaScript, ".cjs"},
}};

}  // namespace tarvex::model

// Small text helpers (ASCII case only).
#pragma once

#include <string>
#include <string_view>

namespace tarvex::tools {

// Whether the texts are equal when ASCII letters are compared without case.
bool EqualFold(std::string_view a, std::string_view b);

// The text with ASCII letters in lower case.
std::string ToLower(std::string_view text);

// The text with ASCII letters in upper case.
std::string ToUpper(std::string_view text);

// The text without leading and trailing ASCII white space.
std::string_view TrimSpace(std::string_view text);

}  // namespace tarvex::tools

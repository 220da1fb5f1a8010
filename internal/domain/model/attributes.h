// Start-up tables of security-relevant texts: the string detectors run on
// string literals, the crypto keywords searched in them, and the attribute
// names of literal value types.
#pragma once

#include <re2/re2.h>

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tarvex::model {

struct StringDetector {
  std::string Name;
  std::unique_ptr<RE2> Pattern;
};

// The eleven detectors in their fixed order ("SHA" appears twice).
const std::vector<StringDetector>& StringDetectors();
// The 37 lower-case algorithm names.
const std::vector<std::string>& CryptoKeywords();
// Value type text -> attribute name ("true" -> "Boolean", ...).
const std::map<std::string, std::string, std::less<>>& VariableTypeAttributes();

// The attribute names a string literal gives: quotes (", ', `) trimmed from
// both ends, then every matching detector's name in order (a name may repeat),
// then every crypto keyword contained in the lower-cased text.
std::vector<std::string> StringLiteralAttributes(std::string_view literal);

// Builds every start-up table (the patterns, the keyword list, the type table,
// the language records). A pattern that does not compile ends the program.
void InitTables();

}  // namespace tarvex::model

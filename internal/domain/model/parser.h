// The supported languages and their start-up records.
#pragma once

#include <tree_sitter/api.h>

#include <string>
#include <string_view>
#include <vector>

#include "internal/domain/model/errors.h"
#include "internal/domain/model/language_table.h"

extern "C" {
const TSLanguage* tree_sitter_javascript(void);
const TSLanguage* tree_sitter_typescript(void);
const TSLanguage* tree_sitter_python(void);
}

namespace tarvex::model {

using LanguageName = std::string;

struct Language {
  LanguageName Name;
  // From kRecordExtensions.
  std::vector<std::string> Extensions;
  const TSLanguage* SitterLanguage = nullptr;
  // Further rule folders the language also loads (lower-cased by the loader).
  std::vector<std::string> AllowedRules;
  // Address templates of the package registries; "%s" is the package name.
  // Those of the registered records are built from the settings when the
  // records are first used; look-ups read PackageRegistriesOf.
  std::vector<std::string> PackageRegistries;
  // Files or folders that mark a project's root directory.
  std::vector<std::string> Markers;
};

// The record of that exact name, or ErrUnknownLanguage. The pointer stays
// valid for the life of the process.
Result<const Language*> GetLanguage(std::string_view name);
// Every record, in no fixed order.
std::vector<const Language*> GetLanguages();

// The package-registry address templates of a language as the settings stand
// now: for a registered record they are built anew from the registry
// addresses (TARVEX_NPM_REGISTRY_URL, TARVEX_PYPI_URL), so a changed setting
// counts from the next look-up on; any other record gives its own
// PackageRegistries.
std::vector<std::string> PackageRegistriesOf(const Language& language);

}  // namespace tarvex::model

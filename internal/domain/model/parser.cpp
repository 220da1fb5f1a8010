/*
 * Keeps one record per supported language and hands out pointers to them. The records are built
 * together on the first look-up and not changed afterwards, which keeps those pointers valid.
 * Registry addresses are the exception to reading from a record: PackageRegistriesOf makes them
 * anew from the settings for each call.
 */
#include "internal/domain/model/parser.h"

#include <map>

#include "tools/settings.h"

namespace tarvex::model {

namespace {

struct Registry {
  std::vector<Language> languages;  // JavaScript, TypeScript, Python
};

// The extensions kRecordExtensions gives the language.
std::vector<std::string> RecordExtensions(std::string_view language) {
  std::vector<std::string> out;
  for (const auto& [name, extension] : kRecordExtensions) {
    if (name == language) out.emplace_back(extension);
  }
  return out;
}

// The "%s" stays in the returned text, to be filled with a package name later.
std::string NpmTemplate() { return tools::settings::NpmRegistryUrl() + "/%s/latest"; }
std::string PypiTemplate() { return tools::settings::PypiUrl() + "/pypi/%s/json"; }

const Registry& LanguageRegistry() {
  // The static initialiser runs once, even when threads race to the first call. The registry is
  // never deleted, so record pointers also hold during static destruction at exit.
  static const Registry* registry = [] {
    auto* r = new Registry();
    const std::vector<std::string> js_markers = {"package.json", "node_modules",
                                                 "package-lock.json", "yarn.lock", "tsconfig.json"};
    const std::string npm = NpmTemplate();
    r->languages.push_back({std::string(kJavaScript),
                            RecordExtensions(kJavaScript),
                            tree_sitter_javascript(),
                            {},
                            {npm},
                            js_markers});
    r->languages.push_back({std::string(kTypeScript),
                            RecordExtensions(kTypeScript),
                            tree_sitter_typescript(),
                            {"Javascript"},
                            {npm},
                            js_markers});
    r->languages.push_back({std::string(kPython),
                            RecordExtensions(kPython),
                            tree_sitter_python(),
                            {},
                            {PypiTemplate()},
                            {"venv"}});
    return r;
  }();
  return *registry;
}

}  // namespace

Result<const Language*> GetLanguage(std::string_view name) {
  for (const Language& l : LanguageRegistry().languages) {
    // The match is case-sensitive: "python" gives ErrUnknownLanguage.
    if (l.Name == name) return {&l, {}};
  }
  return {nullptr, ErrUnknownLanguage};
}

std::vector<const Language*> GetLanguages() {
  std::vector<const Language*> out;
  for (const Language& l : LanguageRegistry().languages) out.push_back(&l);
  return out;
}

std::vector<std::string> PackageRegistriesOf(const Language& language) {
  auto [registered, err] = GetLanguage(language.Name);
  // Records are told apart by address, not name, so a copy of the Python record keeps the
  // PackageRegistries it carries.
  if (err || registered != &language) return language.PackageRegistries;
  if (language.Name == kPython) return {PypiTemplate()};
  // Every registered language but Python ends here, so a new one with another registry needs its
  // own case above.
  return {NpmTemplate()};
}

}  // namespace tarvex::model

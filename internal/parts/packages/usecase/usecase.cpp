/*
 * Picks the look-up class for a language and keeps one instance for each distinct list of
 * registries. Of tries a cache by language address, then one by the joined registry list, and
 * calls NewPackagesUC only when both miss. One mutex covers the whole sequence, so concurrent
 * callers cannot build two look-ups for the same key. The error for an unknown language is cached
 * just like a success.
 */
#include "internal/parts/packages/usecase/usecase.h"

#include <map>
#include <string>
#include <unordered_map>
#include <utility>

#include "tools/mutex.h"

#include "internal/infrastructure/monitoring/logs/logs.h"
#include "internal/parts/packages/javascript/javascript.h"
#include "internal/parts/packages/python/python.h"

namespace tarvex::parts::packages::usecase {

model::Result<std::shared_ptr<IPackagesUC>> NewPackagesUC(std::shared_ptr<rules::IRulesUC> rules,
                                                          const model::Language& language,
                                                          RegistryLimits limits) {
  if (language.Name == model::kPython) {
    return {std::make_shared<python::PythonPackageUC>(std::move(rules), limits), {}};
  }
  if (language.Name == model::kJavaScript || language.Name == model::kTypeScript) {
    return {std::make_shared<javascript::JSPackageUC>(std::move(rules), limits), {}};
  }
  logs::DebugF("Could not find package usecase for language {}", language.Name);
  return {nullptr, model::ErrUnknownLanguage};
}

namespace {

class packageLookups final : public IPackageLookups {
 public:
  packageLookups(std::shared_ptr<rules::IRulesUC> rules, RegistryLimits limits)
      : rules_(std::move(rules)), limits_(limits) {}

  const model::Result<std::shared_ptr<IPackagesUC>>& Of(const model::Language& language) override
      EXCLUDES(mu_) {
    tools::MutexLock lock(mu_);
    // The key is the object's address, so a Language must outlive this cache; an equal copy misses
    // here but still finds the shared entry by its registries.
    if (auto known = byLanguage_.find(&language); known != byLanguage_.end()) return *known->second;
    // A look-up per registry: the languages that name the same registries
    // share one.
    std::string registries;
    // The line break keeps different lists apart: "ab", "c" and "a", "bc" would otherwise both
    // join to "abc". Order counts as well.
    for (const std::string& registry : model::PackageRegistriesOf(language)) {
      registries += registry;
      registries += '\n';
    }
    // Without this, all languages that have no registry would share the empty key and get the
    // first one's result.
    if (registries.empty()) registries = language.Name;
    auto it = lookups_.find(registries);
    if (it == lookups_.end()) {
      // rules_ is copied, not moved, as later look-ups need it too.
      it = lookups_.emplace(registries, NewPackagesUC(rules_, language, limits_)).first;
    }
    // Insertion into a std::map does not move its elements, so this pointer holds as lookups_
    // grows.
    byLanguage_[&language] = &it->second;
    return it->second;
  }

 private:
  std::shared_ptr<rules::IRulesUC> rules_;
  RegistryLimits limits_;
  tools::Mutex mu_;
  // Entries are never removed, so a reference handed out stays valid.
  std::map<std::string, model::Result<std::shared_ptr<IPackagesUC>>> lookups_ GUARDED_BY(mu_);
  std::unordered_map<const model::Language*, const model::Result<std::shared_ptr<IPackagesUC>>*>
      byLanguage_ GUARDED_BY(mu_);
};

}  // namespace

std::shared_ptr<IPackageLookups> NewPackageLookups(std::shared_ptr<rules::IRulesUC> rules,
                                                   RegistryLimits limits) {
  return std::make_shared<packageLookups>(std::move(rules), limits);
}

}  // namespace tarvex::parts::packages::usecase

// The package look-up: asks the package registry of the analysed language
// about every import that no local file answered, classifies each package by
// the compiled-in keyword lists and hangs a package node (with entity nodes
// for the data stores and external services it stands for) under its callers.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "internal/domain/model/analysis.h"
#include "internal/domain/model/common.h"
#include "internal/domain/model/errors.h"

namespace tarvex::parts::packages {

// One registry answer.
struct Result {
  std::vector<std::string> Keywords;  // "keywords"
  std::vector<std::string> Tags;      // "tags" (npm only; not used further)
  std::string Description;            // "description" (npm), "summary" (PyPI)
  // The name under which the package is shown when it differs from the name
  // looked up (not read from the answer).
  std::string NewPackageName;
};

// Bounds of the registry requests of one look-up.
struct RegistryLimits {
  long ConnectTimeoutMs = 10'000;
  long TimeoutMs = 30'000;          // the whole request
  size_t MaxBodyBytes = 16u << 20;  // a larger answer is a failed look-up
  int MaxParallel = 16;             // look-ups in flight at once
};

class IPackagesUC {
 public:
  virtual ~IPackagesUC() = default;

  // One registry request: the address is the template with the package name
  // (as the registry spells it) in place of "%s". A name that the registry's
  // naming rules refuse is never sent. Only status 200 counts as an answer.
  virtual model::Result<Result> ConvertResult(const std::string& urlTemplate,
                                              const std::string& name) = 0;

  // Looks up every import path of calls (path -> calling nodes) in the
  // registry of file's language and links what it finds under the callers;
  // publishes data stores, external entities and internal components into
  // common. A package that cannot be looked up or classified gets nothing.
  // Returns once every look-up has ended; never fails.
  virtual model::Error ResolveCalls(const model::NodeListMap& calls, const model::FileData* file,
                                    model::Common& common) = 0;

  // Asks the registry of the language about the package now, while the
  // analysis goes on, for a later ResolveCalls of this use case with a file
  // of that language and the name among its calls: each name once, and only
  // what that look-up would ask for.
  virtual void Prefetch(const std::string& /*name*/, const model::Language& /*language*/) {}
};

// The package look-up of each language, made when first wanted and kept:
// languages that share a registry share its look-up, so that a package name
// is asked of each registry once for as long as the look-ups live (the
// command), however many analyses leave it unresolved.
class IPackageLookups {
 public:
  virtual ~IPackageLookups() = default;
  // The language's look-up, or why it has none (ErrUnknownLanguage).
  virtual const model::Result<std::shared_ptr<IPackagesUC>>& Of(
      const model::Language& language) = 0;
};

}  // namespace tarvex::parts::packages

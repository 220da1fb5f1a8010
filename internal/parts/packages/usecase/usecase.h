// The choice of the package look-up by language.
#pragma once

#include <memory>

#include "internal/domain/model/parser.h"
#include "internal/parts/packages/packages.h"
#include "internal/parts/rules/rules.h"

namespace tarvex::parts::packages::usecase {

// The npm look-up for JavaScript and TypeScript, the PyPI look-up for Python;
// ErrUnknownLanguage (after a debug line) for any other language.
model::Result<std::shared_ptr<IPackagesUC>> NewPackagesUC(std::shared_ptr<rules::IRulesUC> rules,
                                                          const model::Language& language,
                                                          RegistryLimits limits = {});

// The look-ups of every language (see IPackageLookups), each made with
// NewPackagesUC when first wanted; safe to use from several threads.
std::shared_ptr<IPackageLookups> NewPackageLookups(std::shared_ptr<rules::IRulesUC> rules,
                                                   RegistryLimits limits = {});

}  // namespace tarvex::parts::packages::usecase

#include "internal/parts/packages/usecase/usecase.h"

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

}  // namespace tarvex::parts::packages::usecase

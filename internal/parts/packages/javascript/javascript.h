// The look-up in the npm registry (JavaScript and TypeScript).
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "internal/parts/packages/default/default.h"

namespace tarvex::parts::packages::javascript {

class JSPackageUC : public default_::DefaultPackagesUC {
 public:
  using DefaultPackagesUC::DefaultPackagesUC;

  // GET of the document of the package's latest version; the name goes into
  // the address in lower case, a scoped name ("@scope/name") as it is.
  model::Result<Result> ConvertResult(const std::string& urlTemplate,
                                      const std::string& name) override;
};

// The keywords, tags and description of the registry's document of a package
// version; an error when it is no JSON object or a member has another type.
model::Result<Result> ReadNpmDocument(std::string_view body);

// Whether a (lower-cased) name follows npm's naming rules: an optional
// "@scope/", then lower-case letters, digits, "-", ".", "_" and "~"; neither
// part empty, "." or "..".
bool IsNpmName(std::string_view name);

}  // namespace tarvex::parts::packages::javascript

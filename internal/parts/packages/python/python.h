// The look-up in the Python Package Index.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "internal/parts/packages/default/default.h"

namespace tarvex::parts::packages::python {

class PythonPackageUC : public default_::DefaultPackagesUC {
 public:
  using DefaultPackagesUC::DefaultPackagesUC;

  // GET of the project's JSON document for the part of the name before its
  // first "." ("os.path" asks for "os"), in lower case in the address; the
  // package is then shown under that part as written.
  model::Result<Result> ConvertResult(const std::string& urlTemplate,
                                      const std::string& name) override;
};

// The keywords (the text "keywords" cut at every blank) and the summary of
// a project's JSON document; an error when it is no JSON object or a member
// has another type.
model::Result<Result> ReadPypiDocument(std::string_view body);

// Whether a name follows PyPI's naming rules: letters, digits, ".", "_" and
// "-"; not empty, "." or "..".
bool IsPypiName(std::string_view name);

}  // namespace tarvex::parts::packages::python

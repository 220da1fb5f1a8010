/*
 * Asks npm about a package and turns its version document into the registry answer the look-ups
 * share. ConvertResult leaves the name check and the request to fetchDocument, then passes the
 * body to ReadNpmDocument, which parses it into a private struct and moves the fields on. A
 * failure at either step comes back as the error beside an empty Result.
 */
#include "internal/parts/packages/javascript/javascript.h"

#include "internal/domain/model/json.h"
#include "internal/infrastructure/http/client.h"
#include "tools/strings.h"

namespace tarvex::parts::packages::javascript {

namespace {

// The fields read from the document of a package version.
struct npmDocument {
  std::vector<std::string> keywords;
  std::vector<std::string> tags;
  std::string description;
};

void from_json(const model::Json& j, npmDocument& d) {
  model::RequireObject(j, "package document");
  model::ReadMember(j, "keywords", d.keywords);
  model::ReadMember(j, "tags", d.tags);
  model::ReadMember(j, "description", d.description);
}

constexpr std::string_view kPunctuation = "-._~";

}  // namespace

bool IsNpmName(std::string_view name) {
  if (!name.empty() && name.front() == '@') {
    size_t slash = name.find('/');
    if (slash == std::string_view::npos) return false;
    // For "@types/node" the slash is at 6, so substr(1, 5) checks "types" and remove_prefix(7)
    // leaves "node".
    if (!default_::IsNamePart(name.substr(1, slash - 1), kPunctuation, false)) return false;
    name.remove_prefix(slash + 1);
  }
  // A second slash is refused here, since "/" is not in kPunctuation: "@a/b/c" leaves "b/c".
  return default_::IsNamePart(name, kPunctuation, false);
}

model::Result<Result> JSPackageUC::ConvertResult(const std::string& urlTemplate,
                                                 const std::string& name) {
  // Lower-casing must come first, because IsNpmName refuses capitals.
  auto [body, err] =
      fetchDocument(http::kNpmRegistry, urlTemplate, tools::ToLower(name), IsNpmName, name);
  if (err) return {{}, err};
  return ReadNpmDocument(body);
}

model::Result<Result> ReadNpmDocument(std::string_view body) {
  npmDocument document;
  if (model::Error err = model::ReadJson(body, document)) return {{}, err};
  Result result;
  result.Keywords = std::move(document.keywords);
  result.Tags = std::move(document.tags);
  result.Description = std::move(document.description);
  return {std::move(result), {}};
}

}  // namespace tarvex::parts::packages::javascript

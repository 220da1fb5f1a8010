/*
 * Asks PyPI about the part of an import before its first dot and builds the shared registry answer
 * from the project's JSON. ConvertResult cuts the name, has fetchDocument check and request it,
 * and gives the body to ReadPypiDocument. That reader leaves NewPackageName empty, so
 * ConvertResult fills it in afterwards.
 */
#include "internal/parts/packages/python/python.h"

#include "internal/domain/model/json.h"
#include "internal/infrastructure/http/client.h"
#include "tools/strings.h"

namespace tarvex::parts::packages::python {

namespace {

// The fields read from a project's JSON document.
struct pypiInfo {
  std::string keywords;  // one text, words separated by blanks
  std::string summary;
};

struct pypiDocument {
  pypiInfo info;
};

void from_json(const model::Json& j, pypiInfo& i) {
  model::RequireObject(j, "project info");
  model::ReadMember(j, "keywords", i.keywords);
  model::ReadMember(j, "summary", i.summary);
}

void from_json(const model::Json& j, pypiDocument& d) {
  model::RequireObject(j, "project document");
  model::ReadMember(j, "info", d.info);
}

// The text cut at every single blank: "" gives one empty piece, "a  b" gives
// "a", "" and "b".
std::vector<std::string> SplitBlanks(const std::string& text) {
  std::vector<std::string> pieces;
  size_t start = 0;
  for (size_t blank = text.find(' '); blank != std::string::npos; blank = text.find(' ', start)) {
    pieces.push_back(text.substr(start, blank - start));
    start = blank + 1;
  }
  // The rest after the last blank is kept even when empty, so the result has at least one piece;
  // "a " gives "a" and "".
  pieces.push_back(text.substr(start));
  return pieces;
}

}  // namespace

bool IsPypiName(std::string_view name) { return default_::IsNamePart(name, "._-", true); }

model::Result<Result> PythonPackageUC::ConvertResult(const std::string& urlTemplate,
                                                     const std::string& name) {
  // Without a dot, find gives npos and the whole name is kept. A name such as ".x" leaves "",
  // which IsPypiName refuses, so no request is sent.
  const std::string first = name.substr(0, name.find('.'));
  auto [body, err] =
      fetchDocument(http::kPyPI, urlTemplate, tools::ToLower(first), IsPypiName, first);
  if (err) return {{}, err};
  auto [result, derr] = ReadPypiDocument(body);
  if (derr) return {{}, derr};
  // Set for undotted names too, and with the capitals kept: "PIL.Image" is requested as "pil" but
  // shown as "PIL".
  result.NewPackageName = first;
  return {std::move(result), {}};
}

model::Result<Result> ReadPypiDocument(std::string_view body) {
  pypiDocument document;
  if (model::Error err = model::ReadJson(body, document)) return {{}, err};
  Result result;
  result.Keywords = SplitBlanks(document.info.keywords);
  result.Description = std::move(document.info.summary);
  return {std::move(result), {}};
}

}  // namespace tarvex::parts::packages::python

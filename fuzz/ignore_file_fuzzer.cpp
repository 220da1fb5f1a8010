// Ignore files (".tarvexignore", ".gitignore", and a scenario's ".gitignore").
// The input is the file. Its lines decide over the files of a project
// without failing; a file without path lines or extensions leaves every file
// in.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "internal/domain/model/ignore.h"
#include "internal/domain/model/parser.h"
#include "support/fuzz.h"

namespace {

using namespace tarvex;

constexpr char kRoot[] = "/srv/project";

std::vector<model::FileData> ProjectFiles() {
  std::vector<model::FileData> files;
  auto add = [&](const std::string& relative, const char* language) {
    auto [lang, err] = model::GetLanguage(language);
    files.push_back(model::FileData{"", std::string(kRoot) + "/" + relative, relative, "",
                                    err ? nullptr : lang});
  };
  add("src/app.js", "JavaScript");
  add("src/node_modules/express/index.js", "JavaScript");
  add("web/types.ts", "TypeScript");
  add("worker/app.py", "Python");
  add("docs/srv/project/notes.py", "Python");
  return files;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::vector<model::FileData> files = ProjectFiles();
  model::IgnoreEntities ignore;
  ignore.RootDir = kRoot;
  if (model::ParseIgnoreLines(std::string_view(reinterpret_cast<const char*>(data), size),
                              ignore)) {
    TARVEX_FUZZ_CHECK(ignore.Paths.empty() && ignore.Extensions.empty());
    return 0;
  }
  const bool excludesNothing = std::all_of(ignore.Paths.begin(), ignore.Paths.end(),
                                           [](const std::string& p) { return p.empty(); }) &&
                               ignore.Extensions.empty();
  for (const model::FileData& file : files) {
    const bool ignored = ignore.IsIgnored(file);
    TARVEX_FUZZ_CHECK(!(excludesNothing && ignored));
  }
  return 0;
}

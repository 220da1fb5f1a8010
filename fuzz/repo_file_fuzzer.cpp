// The repository file "tarvex.yaml" of a project. The input is the file. A
// file that reads names only paths inside the project, and a scenario's
// exclusions (with the project's ".gitignore" where it asks for it) decide
// over the project's files without failing.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "internal/domain/model/parser.h"
#include "internal/parts/repoconfig/usecase/repoconfig.h"
#include "support/fuzz.h"
#include "tools/path.h"

namespace {

using namespace tarvex;

std::string ProjectDir() { return fuzz::ScratchDir() + "/project"; }

// Source files of the project, as a directory run reads them.
std::vector<model::FileData> ProjectFiles() {
  std::vector<model::FileData> files;
  for (const char* relative : {"src/app.js", "src/lib/db.ts", "worker/app.py"}) {
    model::FileData file;
    file.Path = ProjectDir() + "/" + relative;
    file.Name = tools::path::Base(file.Path);
    auto [language, err] =
        model::GetLanguage(tools::path::Ext(file.Path) == ".py"   ? "Python"
                           : tools::path::Ext(file.Path) == ".ts" ? "TypeScript"
                                                                  : "JavaScript");
    file.Language = err ? nullptr : language;
    files.push_back(file);
  }
  return files;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::Init();
  for (const model::FileData& file : ProjectFiles()) {
    fuzz::MakeDirs(tools::path::Dir(file.Path));
    fuzz::WriteFile(file.Path, "// a source file\n");
  }
  fuzz::WriteFile(ProjectDir() + "/.gitignore", "# build output\ndist/\n*.min.js\nworker/\n");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::WriteFile(ProjectDir() + "/" + parts::repoconfig::kFileName,
                  std::string_view(reinterpret_cast<const char*>(data), size));
  auto [config, err] = parts::repoconfig::NewRepoConfigUC()->ReadFile(ProjectDir());
  if (err) return 0;
  static const std::vector<model::FileData> files = ProjectFiles();
  for (const model::Scenario& scenario : config.Scenarios) {
    for (const std::string& include : scenario.Include) {
      TARVEX_FUZZ_CHECK(
          tools::path::IsWithin(ProjectDir(), tools::path::Join(ProjectDir(), include)));
    }
    const model::IgnoreEntities ignore = scenario.IgnoreEntitiesFor(ProjectDir());
    for (const model::FileData& file : files) (void)ignore.IsIgnored(file);
  }
  return 0;
}

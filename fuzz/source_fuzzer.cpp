// One source file through the file analysis and the diagram builder, as the
// run modes take it. Built once per language: TARVEX_FUZZ_SOURCE_NAME is the
// file's name ("app.js", "app.ts", "app.py").
//
// The input is the file's content. Its size picks the run: even sizes are a
// one-file run (`analyze`, at verbosity size/2 % 3), odd sizes a repository
// run whose scenario includes the file (its findings become the project
// layers, drawn with a short-name group of every external entity, as the
// platform answers).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "internal/domain/model/arena.h"
#include "internal/domain/model/common.h"
#include "internal/domain/model/json.h"
#include "internal/domain/model/schema.h"
#include "internal/parts/analyzer/presenter/presenter.h"
#include "internal/parts/analyzer/usecase/usecase.h"
#include "internal/parts/packages/usecase/usecase.h"
#include "internal/parts/parser/usecase/usecase.h"
#include "internal/parts/platform/usecase/usecase.h"
#include "support/cached_rules.h"
#include "support/fuzz.h"

#ifndef TARVEX_FUZZ_SOURCE_NAME
#error "TARVEX_FUZZ_SOURCE_NAME names the analysed file"
#endif

namespace {

using namespace tarvex;
namespace analyzer = parts::analyzer;
namespace platform = parts::platform;

std::string ProjectDir() { return fuzz::ScratchDir() + "/project"; }

// The names the platform might give: one group holding every external entity.
std::vector<model::GeneratedExternalEntityName> ShortNames(const model::Common& common) {
  model::GeneratedExternalEntityName group{"Outside services", {}};
  for (const auto& [key, node] : common.ExternalEntities) {
    if (node != nullptr) group.Subnames.push_back(node->Name);
  }
  if (group.Subnames.empty()) return {};
  return {group};
}

void AnalyzeFile(const model::Params& base, size_t variant) {
  model::Params params = base;
  params.Path = ProjectDir() + "/" + TARVEX_FUZZ_SOURCE_NAME;
  params.Verbose = static_cast<int>(variant % 3);
  std::unique_ptr<model::Common> common = model::NewCommon();
  auto uc = analyzer::usecase::NewAnalyzerUC(
      parts::parser::usecase::NewParserUC(), fuzz::CachedRules(),
      parts::packages::usecase::NewPackageLookups(fuzz::CachedRules()));
  auto [analysis, err] = uc->AnalyzeFile(params, *common);
  if (err || !analysis) return;
  auto diagram =
      analyzer::presenter::NewAnalyzerPresenter()->AnalysisToSchema(&*analysis, params, {});
  TARVEX_FUZZ_CHECK(diagram.has_value());
  model::Schema schema;
  schema.Data.push_back(std::move(*diagram));
  (void)model::ToJsonText(schema, model::JsonLayout::kIndented);
}

void RepoRun(const model::Params& base) {
  model::Params params = base;
  params.Path = ProjectDir();
  params.ProjectRoot = ProjectDir();
  params.WalkMode = true;
  std::unique_ptr<model::Common> common = model::NewCommon();
  auto uc = analyzer::usecase::NewAnalyzerUC(
      parts::parser::usecase::NewParserUC(), fuzz::CachedRules(),
      parts::packages::usecase::NewPackageLookups(fuzz::CachedRules()));
  model::Params include = platform::usecase::IncludeParams(params, TARVEX_FUZZ_SOURCE_NAME);
  auto [analysis, err] = uc->AnalyzeFile(include, *common);
  if (err) return;
  const std::vector<model::GeneratedExternalEntityName> names = ShortNames(*common);
  auto presenter = analyzer::presenter::NewAnalyzerPresenter();
  std::vector<model::ThreatModelsData> models{{"Common", {}}};
  for (const model::Analysis& layer : uc->AnalyzeCommon(*common)) {
    const bool tactical = layer.Title == analyzer::kTacticalLayerTitle;
    auto diagram = presenter->AnalysisToSchema(&layer, platform::usecase::LayerParams(params),
                                               tactical ? decltype(names){} : names);
    if (diagram) models.front().SchemaData.push_back(std::move(*diagram));
  }
  (void)model::WriteJson(model::Json(models), model::JsonLayout::kIndented);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::Init();
  fuzz::StartRegistryStandIn();
  fuzz::MakeDirs(ProjectDir());
  // Marks the project's root for the one-file runs.
  fuzz::WriteFile(ProjectDir() + "/.gitignore", "node_modules\n");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::WriteFile(ProjectDir() + "/" + TARVEX_FUZZ_SOURCE_NAME,
                  std::string_view(reinterpret_cast<const char*>(data), size));
  model::Params params;
  params.LayersMode = true;
  params.PrintTreeMode = true;
  params.SilentMode = true;
  if (size % 2 == 0) {
    AnalyzeFile(params, size / 2);
  } else {
    RepoRun(params);
  }
  // Every analysis object of the run is gone: the run's arena starts afresh.
  model::Arena::Run().Release();
  return 0;
}

// The analysis use case: one source file with the local files it imports, a
// whole directory tree, and the project-wide layers of a directory run.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "internal/domain/model/analysis.h"
#include "internal/domain/model/common.h"
#include "internal/domain/model/errors.h"
#include "internal/domain/model/ignore.h"

namespace tarvex::parts::analyzer {

// The titles of the project-wide layers, in the order AnalyzeCommon gives them.
inline constexpr std::string_view kOperationalLayerTitle = "Operational Layer";
inline constexpr std::string_view kTacticalLayerTitle = "Tactical Layer";
inline constexpr std::string_view kStrategicLayerTitle = "Strategic Layer";

class IAnalyzerUC {
 public:
  virtual ~IAnalyzerUC() = default;

  // The project-wide layers built from the run's collector, once every
  // analysis and look-up of the run has ended (reads `common` unlocked).
  virtual std::vector<model::Analysis> AnalyzeCommon(const model::Common& common) = 0;

  // Analyses every source file of the directory params.Path that the ignore
  // entities (read from the directory's ignore files when null) leave in;
  // one analysis per file, in scan order.
  virtual model::Result<std::vector<model::Analysis>> AnalyzeDir(
      const model::Params& params, model::Common& common, const model::IgnoreEntities* ignore) = 0;

  // The same for a run that only builds the layers: what the files publish
  // into `common`, without the analysis of each file.
  virtual model::Error AnalyzeDirForLayers(const model::Params& params, model::Common& common,
                                           const model::IgnoreEntities* ignore) {
    return AnalyzeDir(params, common, ignore).Err;
  }

  // Analyses the file params.Path with the local files it imports, publishes
  // the findings into `common` and looks the unresolved packages up. Fills
  // params.ProjectRoot (when empty) with the project root found by its
  // markers and, in function mode, params.Function with the chosen function.
  // No analysis (and no error) in list mode, and in function mode when
  // nothing is listed or the prompt is left.
  virtual model::Result<std::optional<model::Analysis>> AnalyzeFile(model::Params& params,
                                                                    model::Common& common) = 0;

  // The same for a run that only builds the layers: what the file publishes
  // into `common`. A file that an earlier run of this use case analysed
  // has published its findings already and is not analysed again.
  virtual model::Error AnalyzeFileForLayers(model::Params& params, model::Common& common) {
    return AnalyzeFile(params, common).Err;
  }
};

}  // namespace tarvex::parts::analyzer

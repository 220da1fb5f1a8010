// The diagram builder: turns one analysis into one threat-model diagram.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "internal/domain/model/analysis.h"
#include "internal/domain/model/schema.h"

namespace tarvex::parts::analyzer::presenter {

class IAnalyzerPresenter {
 public:
  virtual ~IAnalyzerPresenter() = default;

  // The diagram of an analysis: the trust-boundary box of its root first, the
  // User node second, the presented nodes, their edges and file entries,
  // laid out as a tree with the external entities in grids beside the box.
  // names are the platform's short names of external entities (empty for
  // none). Writes the diagram links back into the analysis graph, so a graph
  // is presented once. None for an absent analysis. Runs on the main task.
  virtual std::optional<model::SchemaData> AnalysisToSchema(
      const model::Analysis* analysis, const model::Params& params,
      const std::vector<model::GeneratedExternalEntityName>& names) = 0;
};

// A builder for the run: it keeps one colour per source file for every
// diagram it makes.
std::shared_ptr<IAnalyzerPresenter> NewAnalyzerPresenter();

}  // namespace tarvex::parts::analyzer::presenter

// The project-wide layers of a directory run, built from the run's collector
// once every analysis task and every package look-up task has ended:
//
// - "Operational Layer": the external entities and data stores with the
//   routers, classes and attributed nodes above them;
// - "Tactical Layer": the external entities, data stores, routes and attribute
//   nodes with their named ancestors, narrowed to classes, routers and
//   entities when the project is large;
// - "Strategic Layer": one process node "API" carrying the run's general
//   attributes, with every external entity and data store under it.
//
// A diagram writes its links into the nodes it presents, so each layer is made
// of fresh copies of the per-file nodes (sharing their locations and attribute
// sets); the per-file graphs are only read. Every walk is iterative and ends on
// cycles, so deep or cyclic graphs are safe.
#pragma once

#include <vector>

#include "internal/domain/model/analysis.h"
#include "internal/domain/model/common.h"
#include "internal/parts/analyzer/analyzer.h"

namespace tarvex::parts::analyzer::usecase {

// The Operational, Tactical and Strategic layers, in this order, leaving out
// each layer without enough content (an info line says so). Reads the tables
// of `common` without its lock: call it only when no task writes into it.
std::vector<model::Analysis> AnalyzeCommon(const model::Common& common);

}  // namespace tarvex::parts::analyzer::usecase

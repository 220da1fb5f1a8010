// Reads analysis graphs back as JSON for golden comparisons, keyed by names
// and places (never by random ids).
#pragma once

#include <functional>
#include <nlohmann/json.hpp>

#include "internal/domain/model/analysis.h"
#include "internal/domain/model/common.h"

namespace tarvex::testing {

using DescribeNode = std::function<nlohmann::ordered_json(const model::CustomNode*)>;

// The named nodes below a node as an outline: each node once, under the first
// named node that reaches it (looking through unnamed nodes), ordered by file,
// place and name; a named node reached again is listed by name under
// "links". Each entry is describe(node) with the nodes below it under
// "below". Iterative: deep graphs and cycles are safe.
nlohmann::ordered_json Outline(const model::CustomNode* root, const DescribeNode& describe);

// A node as a project golden shows it: name, type, schema type, attributes,
// smart attributes, edge name and edge attributes, and its file and line
// when it has a place in a source file.
nlohmann::ordered_json DescribeWithPlace(const model::CustomNode* node);

// What a golden file holds for the analysis of one file with its imports:
// its outline, declarations (by name and scope, with the declaring file),
// unresolved calls (name -> number of calls) and every table of the run's
// collector (its entries described, sorted, without their keys).
nlohmann::ordered_json AnalysisFindings(const model::Analysis& analysis,
                                        const model::Common& common);

}  // namespace tarvex::testing

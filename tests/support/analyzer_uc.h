// The analysis use case as the registry makes it, for tests: its rule sets
// read by the parser given and package look-ups of its own.
#pragma once

#include <memory>

#include "internal/parts/analyzer/usecase/usecase.h"
#include "internal/parts/packages/usecase/usecase.h"
#include "internal/parts/rules/usecase/usecase.h"

namespace tarvex::testing {

// Streams, when given: the prompt's input and output, and the progress bar's.
template <typename... Streams>
std::shared_ptr<parts::analyzer::usecase::analyzerUC> NewAnalyzer(
    const std::shared_ptr<parts::parser::IParserUC>& parser, Streams&... streams) {
  auto rules = parts::rules::usecase::NewRulesUC(parser);
  return std::make_shared<parts::analyzer::usecase::analyzerUC>(
      parser, rules, parts::packages::usecase::NewPackageLookups(rules), streams...);
}

}  // namespace tarvex::testing

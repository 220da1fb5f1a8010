// The rule sets of a language and the keyword lists of the package look-up,
// loaded from the rule files compiled into the program.
#pragma once

#include <memory>

#include "internal/domain/model/errors.h"
#include "internal/domain/model/keywords.h"
#include "internal/domain/model/parser.h"
#include "internal/domain/model/rules.h"

namespace tarvex::parts::rules {

class IRulesUC {
 public:
  virtual ~IRulesUC() = default;

  // The rule sets of a language: the files of its own directory, then those of
  // its further rule directories (TypeScript: "typescript", then
  // "javascript"), each in name order, with every kind and field resolved
  // against the language's grammar. Every call builds new rules; they are
  // never changed afterwards and may be read by many threads at once. Fails
  // only with the YAML reader's error.
  virtual model::Result<std::shared_ptr<const model::RulesetMap>> Read(
      const model::Language& language) = 0;

  // The keyword lists of every language, joined kind by kind in the order of
  // the language registry. The first failure of ReadKeywords is returned.
  virtual model::Result<model::SearchKeywords> ReadAllKeywords() = 0;

  // The keyword lists of a language: its own "search_keywords.yaml", else that
  // of its further rule directory. ErrInternal (after a log line) when there is
  // none or it does not decode.
  virtual model::Result<model::SearchKeywords> ReadKeywords(const model::Language& language) = 0;
};

}  // namespace tarvex::parts::rules

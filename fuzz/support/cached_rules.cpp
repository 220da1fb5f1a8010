/*
 * Puts a memoizing layer in front of the real rules use case, so that repeated fuzz inputs do not
 * decode the same data again. Each method looks in its own cache, asks real_ on a miss, and
 * returns the stored result from then on.
 */
#include "support/cached_rules.h"

#include <map>
#include <optional>
#include <string>

#include "internal/parts/parser/usecase/usecase.h"
#include "internal/parts/rules/usecase/usecase.h"

namespace tarvex::fuzz {

namespace {

// Only the fuzzing thread calls it.
class cachedRulesUC : public parts::rules::IRulesUC {
 public:
  model::Result<std::shared_ptr<const model::RulesetMap>> Read(
      const model::Language& language) override {
    auto it = rules_.find(language.Name);
    // The whole result is stored, error included, so a failed read is not tried again. Languages
    // are told apart by Name alone.
    if (it == rules_.end()) it = rules_.emplace(language.Name, real_->Read(language)).first;
    return it->second;
  }

  model::Result<model::SearchKeywords> ReadAllKeywords() override {
    if (!all_) all_ = real_->ReadAllKeywords();
    return *all_;
  }

  model::Result<model::SearchKeywords> ReadKeywords(const model::Language& language) override {
    auto it = keywords_.find(language.Name);
    if (it == keywords_.end()) {
      it = keywords_.emplace(language.Name, real_->ReadKeywords(language)).first;
    }
    return it->second;
  }

 private:
  std::shared_ptr<parts::rules::IRulesUC> real_ =
      parts::rules::usecase::NewRulesUC(parts::parser::usecase::NewParserUC());
  std::map<std::string, model::Result<std::shared_ptr<const model::RulesetMap>>> rules_;
  // Empty until the first call, which keeps "not asked yet" distinct from a stored error.
  std::optional<model::Result<model::SearchKeywords>> all_;
  std::map<std::string, model::Result<model::SearchKeywords>> keywords_;
};

}  // namespace

std::shared_ptr<parts::rules::IRulesUC> CachedRules() {
  static const std::shared_ptr<parts::rules::IRulesUC> rules = std::make_shared<cachedRulesUC>();
  return rules;
}

}  // namespace tarvex::fuzz

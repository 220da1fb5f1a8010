/*
 * Serves rule sets and keyword lists out of a tree of embedded rule files. Both look first in the
 * directory named after the language, in lower case, and then in its AllowedRules, but they
 * combine them differently: Read joins the files of all these directories, while ReadKeywords
 * stops at the first keyword file found. Nothing is cached, so each call decodes again.
 */
#include "internal/domain/model/parser.h"
#include "internal/infrastructure/monitoring/logs/logs.h"
#include "internal/parts/rules/usecase/usecase.h"
#include "tools/strings.h"

namespace tarvex::parts::rules::usecase {

namespace {

namespace embedded = ::tarvex::rules;

// Copies the elements and keeps both orders, leaving the source list as it was.
template <typename T>
void Append(std::vector<T>& to, const std::vector<T>& from) {
  to.insert(to.end(), from.begin(), from.end());
}

class rulesUC final : public IRulesUC {
 public:
  // The tree is kept by reference, not copied, so it must outlive this object.
  rulesUC(std::shared_ptr<parser::IParserUC> parser,
          const std::vector<embedded::EmbeddedFile>& tree)
      : parserUC_(std::move(parser)), tree_(tree) {}

  model::Result<std::shared_ptr<const model::RulesetMap>> Read(
      const model::Language& language) override {
    std::vector<model::FileData> files =
        embedded::ExtractRuleFiles(tools::ToLower(language.Name), tree_);
    // The language's own files stay in front, and this order carries over into each merged rule
    // set.
    for (const std::string& dir : language.AllowedRules) {
      std::vector<model::FileData> more = embedded::ExtractRuleFiles(tools::ToLower(dir), tree_);
      std::move(more.begin(), more.end(), std::back_inserter(files));
    }
    auto [rules, err] = UnmarshalRulesets(files, language.SitterLanguage);
    if (err) return {nullptr, err};
    // Moved into a shared const map, so holders can share the rules without copying or changing
    // them.
    return {std::make_shared<const model::RulesetMap>(std::move(rules)), {}};
  }

  model::Result<model::SearchKeywords> ReadAllKeywords() override {
    model::SearchKeywords all;
    // Lists are joined without removing duplicates: two languages that fall back on the same
    // keyword file add its entries twice.
    for (const model::Language* language : model::GetLanguages()) {
      auto [keywords, err] = ReadKeywords(*language);
      if (err) return {{}, err};
      Append(all.InternalKeywords, keywords.InternalKeywords);
      Append(all.ExtKeywords, keywords.ExtKeywords);
      Append(all.DataStores, keywords.DataStores);
      Append(all.PkgNames, keywords.PkgNames);
    }
    return {std::move(all), {}};
  }

  model::Result<model::SearchKeywords> ReadKeywords(const model::Language& language) override {
    const std::string name = tools::ToLower(language.Name);
    std::optional<model::FileData> file =
        embedded::ExtractRuleFile(name + "/search_keywords.yaml", tree_);
    for (const std::string& dir : language.AllowedRules) {
      // Tested before each further directory, so a language's own file wins and the first fallback
      // wins over later ones.
      if (file) break;
      file = embedded::ExtractRuleFile(tools::ToLower(dir) + "/search_keywords.yaml", tree_);
    }
    if (!file) {
      // A missing file is logged at debug level and a malformed one as an error, though the caller
      // gets ErrInternal for both.
      logs::DebugF("File: {}/search_keywords.yaml not found", name);
      return {{}, model::ErrInternal};
    }
    auto [keywords, err] = UnmarshalKeywords(file->File);
    if (err) {
      logs::ErrorF("File: search_keywords.yaml. Error unmarshalling YAML: {}", err);
      return {{}, model::ErrInternal};
    }
    return {std::move(keywords), {}};
  }

 private:
  std::shared_ptr<parser::IParserUC> parserUC_;  // held for the registry's wiring; not used
  const std::vector<embedded::EmbeddedFile>& tree_;
};

}  // namespace

std::shared_ptr<IRulesUC> NewRulesUC(std::shared_ptr<parser::IParserUC> parser,
                                     const std::vector<embedded::EmbeddedFile>& tree) {
  return std::make_shared<rulesUC>(std::move(parser), tree);
}

}  // namespace tarvex::parts::rules::usecase

// The look-up shared by every registry: the tasks, the classification of a
// registry answer by the keyword lists and the linking of the package node.
// The registry variants derive from it and bring their own ConvertResult.
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "internal/domain/model/custom_node.h"
#include "internal/domain/model/json.h"
#include "internal/domain/model/keywords.h"
#include "internal/parts/packages/packages.h"
#include "internal/parts/rules/rules.h"
#include "tools/mutex.h"

// `default` is a keyword, hence the trailing underscore.
namespace tarvex::parts::packages::default_ {

// Why a package got no node.
extern const model::Error ErrSkipPackage;         // "skip package": a relative path
extern const model::Error ErrPackageNotFound;     // "package not found": no registry
extern const model::Error ErrNotFound;            // "not found": no answer or no class
extern const model::Error ErrInvalidPackageName;  // refused by the registry's naming rules

// Whether one part of a package name (a whole name, or a scope) is made only
// of ASCII digits, lower-case letters (and upper-case ones when allowed) and
// the given punctuation, and is not a path step of its own ("", ".", "..").
bool IsNamePart(std::string_view part, std::string_view punctuation, bool upperAllowed);

// The address for a package: the template with name in place of its "%s".
std::string FillTemplate(std::string_view urlTemplate, std::string_view name);

class DefaultPackagesUC : public IPackagesUC {
 public:
  DefaultPackagesUC(std::shared_ptr<rules::IRulesUC> rules, RegistryLimits limits);
  // Lets the requests under way end; those not started are dropped.
  ~DefaultPackagesUC() override;

  model::Error ResolveCalls(const model::NodeListMap& calls, const model::FileData* file,
                            model::Common& common) override;
  void Prefetch(const std::string& name, const model::Language& language) override;

  // Looks one package up and classifies it; the package node, or the reason
  // it has none ("skip package", "package not found", "not found", or the
  // request's error).
  model::Result<model::CustomNode*> callPackage(const std::string& name,
                                                const model::SearchKeywords& keywords,
                                                const model::FileData& file);
  // Makes the package node of a registry answer; "not found" when neither a
  // keyword list nor a package-name entry classifies it.
  model::Result<model::CustomNode*> parseResults(const std::string& packageName,
                                                 const model::SearchKeywords& keywords,
                                                 const Result& result);

  std::shared_ptr<rules::IRulesUC> RulesUC;

 protected:
  // Fetches the registry's document about a package. The name, as it goes
  // into the address, must pass the registry's naming rule, else nothing is
  // sent. Errors: ErrInvalidPackageName; "not found" for a status other than
  // 200 (after the debug line "Response: <loggedName> <status>"); the
  // request's error.
  model::Result<std::string> fetchDocument(const char* registry, const std::string& urlTemplate,
                                           const std::string& addressName,
                                           bool (*isValidName)(std::string_view),
                                           const std::string& loggedName);

 private:
  // The registry's answer about a package ("skip package", "package not
  // found", or the request's error when there is none).
  model::Result<Result> fetchAnswer(const std::string& name, const model::Language* language);
  // The keyword lists, read once.
  const model::Result<model::SearchKeywords>& keywords() EXCLUDES(mu_);
  // The answer about a package asked for with Prefetch, once it is in (the
  // fetching threads take the names in turn, so that no more requests than
  // the limit are ever under way); asked here for a name that was not.
  model::Result<Result> answerOf(const std::string& name, const model::Language* language)
      EXCLUDES(mu_);
  // Takes the next name asked for until none is left.
  void fetchLoop() EXCLUDES(mu_);
  // The name a package is shown under: the registry's when it gives one.
  static const std::string& shownName(const std::string& name, const Result& answer);
  // One look-up once its answer is in: classifies the package, links it under
  // its callers and publishes what it stands for.
  void resolveOne(const std::string& name, const std::vector<model::CustomNode*>& callers,
                  const model::Result<Result>& answer, const model::SearchKeywords& keywords,
                  model::Common& common);

  // GET from the registry (as error texts name it) with the shared client
  // within the limits: the body on status 200.
  model::Result<std::string> fetchBody(const char* registry, const std::string& url,
                                       const std::string& loggedName);

  RegistryLimits limits_;

  // The answers by name, fetched by at most limits_.MaxParallel threads.
  struct Answer {
    bool done = false;
    model::Result<Result> result;
  };
  tools::Mutex mu_;
  tools::CondVar cv_;
  std::optional<model::Result<model::SearchKeywords>> keywords_ GUARDED_BY(mu_);
  std::map<std::string, Answer> answers_ GUARDED_BY(mu_);
  std::deque<std::pair<std::string, const model::Language*>> queue_ GUARDED_BY(mu_);
  // The fetching threads: they wait for names (idle_ of them now) until the
  // look-up ends (stopping_).
  tools::CondVar work_;
  size_t fetching_ GUARDED_BY(mu_) = 0;
  size_t idle_ GUARDED_BY(mu_) = 0;
  bool stopping_ GUARDED_BY(mu_) = false;
  std::vector<std::thread> fetchers_ GUARDED_BY(mu_);
};

// The first entry holding a keyword that the text contains (both compared in
// lower case), with that keyword as written in the entry.
std::optional<std::pair<const model::PackageKeywords*, std::string>> detectPackage(
    std::string_view text, const std::vector<model::PackageKeywords>& entries);

// An entity node named name, or fallback when name is empty.
model::CustomNode* createEntityNode(const std::string& name, const std::string& fallback,
                                    model::CustomNodeSchemaType schemaType);

}  // namespace tarvex::parts::packages::default_

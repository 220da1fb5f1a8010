/*
 * Turns the unresolved calls of a file into graph nodes by asking a package registry about each
 * name and matching the answer against keyword lists. ResolveCalls queues the names through
 * Prefetch, threads running fetchLoop store the answers, and ResolveCalls then takes them with
 * answerOf and links them in name order. mu_ guards the queue, the answers, the cached keyword
 * lists and the thread counters, and is released while a request runs. The calling nodes, shared
 * between look-ups, have their own lock in CallersMutex.
 */
#include "internal/parts/packages/default/default.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <functional>
#include <system_error>
#include <thread>

#include "internal/domain/model/parser.h"
#include "internal/infrastructure/http/client.h"
#include "internal/infrastructure/monitoring/logs/logs.h"
#include "tools/strings.h"

namespace tarvex::parts::packages::default_ {

using model::CustomNode;
using model::CustomNodeSchemaType;

// Reasons for giving no package node. resolveOne logs such an error and drops the name, so
// ResolveCalls does not return it.
const model::Error ErrSkipPackage = model::Error::New("skip package");
const model::Error ErrPackageNotFound = model::Error::New("package not found");
const model::Error ErrNotFound = model::Error::New("not found");
const model::Error ErrInvalidPackageName = model::Error::New("invalid package name");

namespace {

// A list of texts as "[a b c]".
std::string ListText(const std::vector<std::string>& items) {
  std::string out = "[";
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ' ';
    out += items[i];
  }
  out += ']';
  return out;
}

// Guards the calling nodes that look-ups link packages under. One lock for
// every look-up of the process: a node may be listed under several import
// paths, and look-ups of different languages may share callers.
tools::Mutex& CallersMutex() {
  static tools::Mutex mu;
  return mu;
}

// Records the edge on both nodes. resolveOne does not use this for callers, because some of them
// get only the upward half.
void LinkChild(CustomNode* parent, CustomNode* child) {
  child->AddParent(parent);
  parent->AddChild(child);
}

// Gives the package node the attributes and description of a keyword hit
// and a child entity named after the entry or the matched keyword.
void AddKeywordEntity(CustomNode* package, const model::PackageKeywords& entry,
                      const std::string& keyword, const std::string& description,
                      CustomNodeSchemaType schemaType) {
  package->AddAttributes(entry.AdditionalAttributes);
  package->Description.Add(description);
  LinkChild(package, createEntityNode(entry.EntityName, keyword, schemaType));
}

}  // namespace

// Entries and their keywords are tried in list order and the first one found anywhere in the text
// wins, so a short keyword placed early hides later ones. Case is ignored: "Redis-Client" holds
// "redis". An empty keyword hits every text. The pointer given back leads into entries, which must
// outlive it.
std::optional<std::pair<const model::PackageKeywords*, std::string>> detectPackage(
    std::string_view text, const std::vector<model::PackageKeywords>& entries) {
  const std::string lower = tools::ToLower(text);
  for (const model::PackageKeywords& entry : entries) {
    for (const std::string& keyword : entry.Keywords) {
      if (lower.find(tools::ToLower(keyword)) != std::string::npos) {
        return std::make_pair(&entry, keyword);
      }
    }
  }
  return std::nullopt;
}

CustomNode* createEntityNode(const std::string& name, const std::string& fallback,
                             CustomNodeSchemaType schemaType) {
  CustomNode* node = model::NewCustomNode();
  node->Type = model::CustomNodeType::kEntity;
  node->SchemaType = schemaType;
  node->Name = name.empty() ? fallback : name;
  return node;
}

// Only ASCII letters, digits and the listed punctuation pass, so '/', '?' or '%' need to be listed
// to get through. "." and ".." are refused even where dots are allowed, since in an address they
// are path steps. With "-" listed, "left-pad" passes and "Left-pad" needs upperAllowed.
bool IsNamePart(std::string_view part, std::string_view punctuation, bool upperAllowed) {
  if (part.empty() || part == "." || part == "..") return false;
  return std::all_of(part.begin(), part.end(), [&](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           (upperAllowed && c >= 'A' && c <= 'Z') || punctuation.find(c) != std::string_view::npos;
  });
}

// Fills the first "%s" only and inserts the name unescaped, so the name has to be checked
// beforehand, as fetchDocument does. A template without "%s" comes back unchanged.
std::string FillTemplate(std::string_view urlTemplate, std::string_view name) {
  std::string out(urlTemplate);
  size_t at = out.find("%s");
  if (at != std::string::npos) out.replace(at, 2, name);
  return out;
}

DefaultPackagesUC::DefaultPackagesUC(std::shared_ptr<rules::IRulesUC> rules, RegistryLimits limits)
    : RulesUC(std::move(rules)), limits_(limits) {}

// Drops the names not yet started but waits for requests already running, so it can last as long
// as one of them. Dropped names never get an answer, so no answerOf may still be waiting.
DefaultPackagesUC::~DefaultPackagesUC() {
  std::vector<std::thread> fetchers;
  {
    tools::MutexLock lock(mu_);
    queue_.clear();
    stopping_ = true;
    // Moved out so that the joins below run without mu_, which the threads need in order to
    // finish.
    fetchers.swap(fetchers_);
  }
  work_.NotifyAll();
  for (std::thread& t : fetchers) t.join();
}

// The first call reads the lists while holding mu_, and others wait for it. A failure is kept as
// well, so it is not retried. The reference stays good after the unlock because keywords_ is set
// just once.
const model::Result<model::SearchKeywords>& DefaultPackagesUC::keywords() {
  tools::MutexLock lock(mu_);
  if (!keywords_) keywords_ = RulesUC->ReadAllKeywords();
  return *keywords_;
}

void DefaultPackagesUC::Prefetch(const std::string& name, const model::Language& language) {
  // Neither a relative path nor anything without keyword lists is asked for.
  if (name.find("./") != std::string::npos || keywords().Err) return;
  // Locked only after keywords(), which takes mu_ itself.
  tools::MutexLock lock(mu_);
  // The entry marks the name as asked for, so it is queued at most once per instance.
  if (!answers_.try_emplace(name).second) return;
  // Only the address of the language is queued, so the language must outlive the fetch.
  queue_.emplace_back(name, &language);
  // idle_ falls only when a woken thread has mu_ again, so several names queued in a row may count
  // on the same thread. None is lost, as fetchLoop goes on until the queue is empty.
  if (idle_ > 0) {
    work_.NotifyOne();
    return;
  }
  // A limit of zero or less still allows one thread.
  if (fetching_ >= static_cast<size_t>(std::max(1, limits_.MaxParallel))) return;
  try {
    // The new thread starts by waiting for mu_, held here, so it finds fetching_ already raised.
    fetchers_.emplace_back([this] { fetchLoop(); });
    ++fetching_;
  } catch (const std::system_error&) {
    // Fewer threads: the running ones take the name, or answerOf does.
  }
}

// Body of one fetcher thread. It holds mu_ except while it waits for work and while a request
// runs, so the counters and the queue change together for Prefetch and answerOf.
void DefaultPackagesUC::fetchLoop() {
  tools::MutexLock lock(mu_);
  for (;;) {
    ++idle_;
    while (queue_.empty() && !stopping_) work_.Wait(mu_);
    --idle_;
    if (queue_.empty()) break;  // stopping
    auto [name, language] = std::move(queue_.front());
    queue_.pop_front();
    model::Result<Result> result;
    {
      // Without this release the requests would run one at a time, and Prefetch would block for
      // the length of each.
      tools::MutexUnlock unlocked(mu_);
      // An exception leaving the thread's function would end the process, so it becomes the answer
      // for this name instead.
      try {
        result = fetchAnswer(name, language);
      } catch (const std::exception& e) {
        result.Err = model::Error::New(fmt::format("package look-up failed: {}", e.what()));
      } catch (...) {
        result.Err = model::Error::New("package look-up failed");
      }
    }
    answers_[name] = Answer{true, std::move(result)};
    // Callers waiting for different names share cv_, so all are woken and each checks its own
    // entry.
    cv_.NotifyAll();
  }
  --fetching_;
}

// A name that was never queued is fetched on the calling thread and not stored. One that is queued
// with no fetcher running is fetched here too, and otherwise the call waits for a fetcher.
model::Result<Result> DefaultPackagesUC::answerOf(const std::string& name,
                                                  const model::Language* language) {
  tools::MutexLock lock(mu_);
  auto it = answers_.find(name);
  if (it == answers_.end()) {
    tools::MutexUnlock unlocked(mu_);
    return fetchAnswer(name, language);
  }
  if (!it->second.done && fetching_ == 0) {
    // Asked for, but no thread takes it (none could be started): fetched here.
    auto queued = std::find_if(queue_.begin(), queue_.end(),
                               [&](const auto& entry) { return entry.first == name; });
    if (queued != queue_.end()) {
      // Taken off the queue before the lock is released, so a fetcher started meanwhile does not
      // ask for it again.
      queue_.erase(queued);
      model::Result<Result> result;
      {
        tools::MutexUnlock unlocked(mu_);
        result = fetchAnswer(name, language);
      }
      it->second = Answer{true, std::move(result)};
    }
  }
  while (!it->second.done) cv_.Wait(mu_);
  // The answer stays in answers_, so a later file with the same name needs no new request.
  return it->second.result;
}

// Look-ups are an extra to the analysis: failures are logged, and each path returns an empty
// error.
model::Error DefaultPackagesUC::ResolveCalls(const model::NodeListMap& calls,
                                             const model::FileData* file, model::Common& common) {
  if (file == nullptr) return {};
  const auto& [keywordLists, err] = keywords();
  if (err) {
    logs::Debug("Skipping package registry search.");
    return {};
  }
  const std::vector<std::string> registries = file->Language != nullptr
                                                  ? model::PackageRegistriesOf(*file->Language)
                                                  : std::vector<std::string>();
  logs::DebugF("Searching for unresolved calls in package registries: {}", ListText(registries));

  // Names in order: the requests run side by side (some may have started
  // during the analysis), but the packages are made, linked and published
  // one after another in this order, so the callers' children and the
  // collector come out the same whatever answers first.
  std::vector<const model::NodeListMap::value_type*> entries;
  entries.reserve(calls.size());
  for (const auto& entry : calls) entries.push_back(&entry);
  std::sort(entries.begin(), entries.end(),
            [](const auto* a, const auto* b) { return a->first < b->first; });
  std::string names;
  for (const auto* entry : entries) {
    if (entry->first.find("./") != std::string::npos) continue;
    names += entry->first;
    names += ' ';
  }
  logs::DebugF("calls: {}", names);

  // All names are queued before the first answer is waited for; in a single loop the requests
  // would run one after another. Names without callers are left out, as there is nothing to link
  // them to.
  std::vector<const model::NodeListMap::value_type*> work;
  for (const auto* entry : entries) {
    if (entry->second.empty()) continue;
    work.push_back(entry);
    if (file->Language != nullptr) Prefetch(entry->first, *file->Language);
  }
  for (const auto* entry : work) {
    // Caught per name, so one failing look-up does not stop those after it.
    try {
      resolveOne(entry->first, entry->second, answerOf(entry->first, file->Language), keywordLists,
                 common);
    } catch (const std::exception& e) {
      logs::DebugF("package look-up failed: {}", e.what());
    }
  }
  return {};
}

// Builds the package node from the answer and links it to its callers, then publishes its entity
// children or, when it has none, the package itself as an attribute node.
void DefaultPackagesUC::resolveOne(const std::string& name, const std::vector<CustomNode*>& callers,
                                   const model::Result<Result>& answer,
                                   const model::SearchKeywords& keywords, model::Common& common) {
  auto [package, err] = answer.Err
                            ? model::Result<CustomNode*>{nullptr, answer.Err}
                            : parseResults(shownName(name, answer.Value), keywords, answer.Value);
  if (err) {
    logs::DebugF("{}", err);
    return;
  }
  {
    // Look-ups of several languages or calls may share callers.
    tools::MutexLock lock(CallersMutex());
    // The parent is recorded for each non-null caller, and the last of them gives the package its
    // location.
    for (CustomNode* caller : callers) {
      if (caller == nullptr) continue;
      package->AddParent(caller);
      package->Location = caller->Location;
      // A data store or external entity gets no package children.
      if (caller->SchemaType != CustomNodeSchemaType::kExternalEntityNode &&
          caller->SchemaType != CustomNodeSchemaType::kDatastoreNode) {
        caller->AddChild(package);
      }
    }
  }
  bool hasChildren = std::any_of(package->Child.begin(), package->Child.end(),
                                 [](const CustomNode* c) { return c != nullptr; });
  if (hasChildren) {
    for (CustomNode* child : package->Child) {
      if (child == nullptr) continue;
      child->Location = model::NewLocation(0, 0);
      // A package-name entry can give a child of another type; such a child is not added to common
      // here.
      if (child->SchemaType == CustomNodeSchemaType::kExternalEntityNode) {
        common.AddExternalEntity(child->IdString(), child);
      } else if (child->SchemaType == CustomNodeSchemaType::kDatastoreNode) {
        common.AddStorage(child->IdString(), child);
      }
    }
    return;
  }
  common.AddAttributeNode(package->IdString(), package);
  // Parent is one of the calling nodes, which other look-ups may be changing, so the lock is
  // needed again. It is null when every caller was null.
  tools::MutexLock lock(CallersMutex());
  if (package->Parent != nullptr) package->Parent->SetSchemaEdgeName("package");
}

// Gives back a reference to one of its arguments, so both must outlive its use.
const std::string& DefaultPackagesUC::shownName(const std::string& name, const Result& answer) {
  return answer.NewPackageName.empty() ? name : answer.NewPackageName;
}

// Called without mu_, since it can take as long as a request. Only the first registry of the
// language is asked, with no second try at the others.
model::Result<Result> DefaultPackagesUC::fetchAnswer(const std::string& name,
                                                     const model::Language* language) {
  // Holds for "../x" as well as "./x": relative imports are the project's own files, not packages.
  if (name.find("./") != std::string::npos) return {{}, ErrSkipPackage};
  logs::DebugF("Making request for {}", name);
  const std::vector<std::string> registries =
      language != nullptr ? model::PackageRegistriesOf(*language) : std::vector<std::string>();
  if (registries.empty()) return {{}, ErrPackageNotFound};
  auto [result, err] = ConvertResult(registries.front(), name);
  if (err) return {{}, err};
  logs::DebugF("Response: {} {} {}", shownName(name, result), result.Description,
               ListText(result.Keywords));
  return {std::move(result), {}};
}

// Looks up one name on the calling thread, past the queue and the stored answers.
model::Result<CustomNode*> DefaultPackagesUC::callPackage(const std::string& name,
                                                          const model::SearchKeywords& keywords,
                                                          const model::FileData& file) {
  auto [answer, err] = fetchAnswer(name, file.Language);
  if (err) return {nullptr, err};
  return parseResults(shownName(name, answer), keywords, answer);
}

// Builds the node in two steps: the first token found in a keyword list classifies it, then
// matching package-name entries add children. With keywords "http" and "redis", and only "redis"
// listed, under DataStores, the first token is passed over and the second adds a datastore child
// and ends the loop.
model::Result<CustomNode*> DefaultPackagesUC::parseResults(const std::string& packageName,
                                                           const model::SearchKeywords& keywords,
                                                           const Result& result) {
  CustomNode* package = model::NewCustomNode();
  package->SchemaType = CustomNodeSchemaType::kProcessNode;
  package->Name = packageName;
  bool classified = false;

  // The registry's keywords in order, then the package's own name; the first
  // token that hits a list decides.
  std::vector<std::string_view> tokens(result.Keywords.begin(), result.Keywords.end());
  // The name comes last, so it decides only when none of the registry's keywords hit.
  tokens.push_back(packageName);
  for (std::string_view token : tokens) {
    // A token found in several lists counts for the first: internal, then data stores, then
    // external. An internal hit replaces the node and adds no child, so resolveOne publishes the
    // package itself unless an entry below adds one.
    if (auto hit = detectPackage(token, keywords.InternalKeywords)) {
      package = createEntityNode(packageName, "", CustomNodeSchemaType::kProcessNode);
      package->AddAttributes(hit->first->AdditionalAttributes);
      package->Description.Add(result.Description);
    } else if (auto hit = detectPackage(token, keywords.DataStores)) {
      AddKeywordEntity(package, *hit->first, hit->second, result.Description,
                       CustomNodeSchemaType::kDatastoreNode);
    } else if (auto hit = detectPackage(token, keywords.ExtKeywords)) {
      AddKeywordEntity(package, *hit->first, hit->second, result.Description,
                       CustomNodeSchemaType::kExternalEntityNode);
    } else {
      continue;
    }
    classified = true;
    break;
  }

  // Every package-name entry that the name holds adds its own child.
  for (const model::PackageName& entry : keywords.PkgNames) {
    // Case matters here, unlike in detectPackage.
    if (packageName.find(entry.Name) == std::string::npos) continue;
    package->AddAttributes(entry.Attributes);
    package->Description.Add(result.Description);
    // An entry without an entity name lends its child its first attribute as the name.
    const std::string fallback = entry.Attributes.empty() ? "" : entry.Attributes.front();
    LinkChild(package, createEntityNode(entry.EntityName, fallback,
                                        model::ParseCustomNodeSchemaType(entry.Type)));
    classified = true;
  }

  // Without any hit no node is given, so the callers stay as they were.
  if (!classified) return {nullptr, ErrNotFound};
  logs::DebugF("Resolved {} as {}", packageName, model::ToString(package->SchemaType));
  return {package, {}};
}

model::Result<std::string> DefaultPackagesUC::fetchDocument(const char* registry,
                                                            const std::string& urlTemplate,
                                                            const std::string& addressName,
                                                            bool (*isValidName)(std::string_view),
                                                            const std::string& loggedName) {
  // Checked before the address is built, because FillTemplate inserts the name as it is; a refused
  // name causes no request.
  if (!isValidName(addressName)) return {"", ErrInvalidPackageName};
  return fetchBody(registry, FillTemplate(urlTemplate, addressName), loggedName);
}

model::Result<std::string> DefaultPackagesUC::fetchBody(const char* registry,
                                                        const std::string& url,
                                                        const std::string& loggedName) {
  http::Request request;
  request.Method = "GET";
  request.Url = url;
  request.Service = registry;
  // These limits also bound how long answerOf and the destructor can wait for a running request.
  request.ConnectTimeoutMs = limits_.ConnectTimeoutMs;
  request.TimeoutMs = limits_.TimeoutMs;
  request.MaxBodyBytes = limits_.MaxBodyBytes;
  auto [response, err] = http::SharedClient().Do(request);
  if (err) return {"", err};
  // A missing package and a server error both become ErrNotFound, and the status is left in the
  // debug log. A request that fails without a response keeps its own error.
  if (response.StatusCode != 200) {
    logs::DebugF("Response: {} {}", loggedName, response.StatusCode);
    return {"", ErrNotFound};
  }
  return {std::move(response.Body), {}};
}

}  // namespace tarvex::parts::packages::default_

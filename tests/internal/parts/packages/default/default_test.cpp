#include "internal/parts/packages/default/default.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "../registry_fixture.h"

namespace tarvex::parts::packages::default_ {
namespace {

using model::CustomNode;
using model::CustomNodeSchemaType;
using model::CustomNodeType;

class PackageLookupTest : public testing::RegistryFixture {
 protected:
  // Looks one import path up for one new caller; the package node linked
  // under it, or null.
  CustomNode* ResolveOne(const model::FileData& file, const std::string& name,
                         CustomNode* caller = nullptr) {
    if (caller == nullptr) caller = Caller("use");
    auto uc = UC(*file.Language);
    EXPECT_FALSE(uc->ResolveCalls({{name, {caller}}}, &file, *common_));
    std::vector<CustomNode*> children = Children(caller);
    EXPECT_LE(children.size(), 1u);
    return children.empty() ? nullptr : children.front();
  }

  // Name and schema type of each child, sorted.
  static std::vector<std::pair<std::string, std::string>> Entities(const CustomNode* package) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const CustomNode* c : Children(package)) {
      EXPECT_EQ(c->Type, CustomNodeType::kEntity);
      EXPECT_EQ(c->Parent, package);
      out.emplace_back(c->Name, std::string(model::ToString(c->SchemaType)));
    }
    std::sort(out.begin(), out.end());
    return out;
  }
};

TEST_F(PackageLookupTest, ClassifiesNpmPackagesByTheShippedKeywordLists) {
  using Entity = std::pair<std::string, std::string>;
  struct Case {
    std::string name;
    std::vector<std::string> keywords;
    std::vector<std::string> attributes;
    std::vector<Entity> entities;
  };
  const std::vector<Case> cases = {
      // "web" hits nothing; "http" is an external keyword.
      {"web-kit",
       {"web", "http"},
       {"Request header", "http"},
       {{"HTTP Endpoint", "externalEntityNode"}}},
      // "oauth2" holds "auth", whose entry comes before the OAuth one;
      // "https" holds "https" before "http".
      {"signer", {"oauth2"}, {"Request header"}, {{"Authentication", "externalEntityNode"}}},
      {"getter",
       {"https"},
       {"Request header", "https"},
       {{"HTTPS Endpoint", "externalEntityNode"}}},
      // The first token that hits decides, whatever list a later one hits.
      {"mixer",
       {"http", "uuid"},
       {"Request header", "http"},
       {{"HTTP Endpoint", "externalEntityNode"}}},
      // A data-store entry without an entity name names the entity after the
      // keyword as the entry writes it.
      {"cachet",
       {"cache", "redis"},
       {"Storage", "Communication Data"},
       {{"Redis", "datastoreNode"}}},
      // The name is the last token; "fs" also matches the package-name entry,
      // which stands in the joined lists once for JavaScript, once for
      // TypeScript.
      {"fs-extra",
       {},
       {"Resource", "file", "system", "storage", "upload"},
       {{"Local File storage", "datastoreNode"},
        {"Local File storage", "datastoreNode"},
        {"Local File storage", "datastoreNode"}}},
      // Every language's lists are consulted: the two Python "email" entries.
      {"email-validator",
       {},
       {"SMTP", "email", "ses"},
       {{"Email Service", "externalEntityNode"}, {"SMTP handler", "externalEntityNode"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    npm_.SetPackage(c.name, c.keywords, "About " + c.name);
    common_ = model::NewCommon();
    CustomNode* caller = Caller("use");
    CustomNode* package = ResolveOne(jsFile_, c.name, caller);
    ASSERT_NE(package, nullptr);
    EXPECT_EQ(package->Name, c.name);
    EXPECT_EQ(package->Type, CustomNodeType::kEmpty);
    EXPECT_EQ(package->SchemaType, CustomNodeSchemaType::kProcessNode);
    std::vector<std::string> want = c.attributes;
    std::sort(want.begin(), want.end());
    EXPECT_EQ(package->SchemaAttributes().Items(), want);
    EXPECT_EQ(package->Description.Text(), "About " + c.name + "\n");
    EXPECT_EQ(Entities(package), c.entities);
    EXPECT_EQ(package->Parent, caller);
    EXPECT_EQ(package->Location, caller->Location);
    EXPECT_EQ(caller->SchemaEdgeName(), "");

    // Data stores and external entities are published under their ids, at
    // no place in a source file.
    size_t stores = 0, externals = 0;
    for (CustomNode* e : Children(package)) {
      ASSERT_NE(e->Location, nullptr);
      EXPECT_EQ(e->Location->Line, 0u);
      EXPECT_EQ(e->Location->Path, "");
      if (e->SchemaType == CustomNodeSchemaType::kDatastoreNode) {
        ++stores;
        EXPECT_EQ(common_->Storages.at(e->IdString()), e);
      } else {
        ++externals;
        EXPECT_EQ(common_->ExternalEntities.at(e->IdString()), e);
      }
    }
    EXPECT_EQ(common_->Storages.size(), stores);
    EXPECT_EQ(common_->ExternalEntities.size(), externals);
    EXPECT_TRUE(common_->AttributesMap.empty());
  }
}

TEST_F(PackageLookupTest, AnInternalKeywordMakesTheNodeAnAttributeNode) {
  npm_.SetPackage("idgen", {"uuid", "http"}, "Ids");
  CustomNode* caller = Caller("v4");
  CustomNode* package = ResolveOne(jsFile_, "idgen", caller);
  ASSERT_NE(package, nullptr);
  EXPECT_EQ(package->Type, CustomNodeType::kEntity);
  EXPECT_EQ(package->SchemaType, CustomNodeSchemaType::kProcessNode);
  EXPECT_EQ(package->Name, "idgen");
  EXPECT_EQ(package->SchemaAttributes().Items(), std::vector<std::string>{"UUID"});
  EXPECT_EQ(package->Description.Text(), "Ids\n");
  EXPECT_TRUE(Children(package).empty());
  EXPECT_EQ(common_->AttributesMap.at(package->IdString()), package);
  EXPECT_TRUE(common_->ExternalEntities.empty());
  EXPECT_EQ(caller->SchemaEdgeName(), "package");
}

TEST_F(PackageLookupTest, PythonPackagesClassifiedByName) {
  pypi_.SetPackage("flask", "", "A web framework");
  pypi_.SetNullKeywords("boto3");

  // A process-node entity is not published; the caller keeps its edge name.
  CustomNode* flaskCaller = Caller("Flask");
  CustomNode* flask = ResolveOne(pyFile_, "flask", flaskCaller);
  ASSERT_NE(flask, nullptr);
  EXPECT_EQ(flask->SchemaAttributes().Items(), std::vector<std::string>{"Web Server"});
  EXPECT_EQ(Entities(flask),
            (std::vector<std::pair<std::string, std::string>>{{"Web Server", "processNode"}}));
  EXPECT_EQ(flaskCaller->SchemaEdgeName(), "");
  EXPECT_TRUE(common_->ExternalEntities.empty());
  EXPECT_TRUE(common_->Storages.empty());
  EXPECT_TRUE(common_->AttributesMap.empty());

  // The package node hangs under every caller; a data store or external
  // entity among them becomes its parent without getting it as a child.
  CustomNode* a = Caller("client");
  CustomNode* b = Caller("resource");
  CustomNode* store = Caller("table", CustomNodeSchemaType::kDatastoreNode);
  store->Location = model::NewLocation(9, 1, model::Intern("src/db.py"));
  ASSERT_FALSE(UC(py_)->ResolveCalls({{"boto3", {a, b, store}}}, &pyFile_, *common_));
  ASSERT_EQ(Children(a).size(), 1u);
  CustomNode* boto = Children(a).front();
  EXPECT_EQ(Children(b), std::vector<CustomNode*>{boto});
  EXPECT_TRUE(Children(store).empty());
  EXPECT_EQ(boto->KnownParents, (std::vector<CustomNode*>{a, b, store}));
  EXPECT_EQ(boto->Parent, store);
  EXPECT_EQ(boto->Location, store->Location);
  EXPECT_EQ(boto->SchemaAttributes().Items(), (std::vector<std::string>{"aws-sdk", "cloud"}));
  EXPECT_EQ(
      Entities(boto),
      (std::vector<std::pair<std::string, std::string>>{{"amazonaws.com", "externalEntityNode"}}));
  EXPECT_EQ(common_->ExternalEntities.size(), 1u);
}

TEST_F(PackageLookupTest, WhatIsLookedUpAndWhatIsLogged) {
  npm_.SetPackage("left-pad", {"string"});
  testing::LogCapture logs;
  CustomNode* caller = Caller("use");
  model::NodeListMap calls = {
      {"./lib/util", {caller}}, {"../x", {caller}}, {"left-pad", {caller}}, {"unused", {}}};
  ASSERT_FALSE(UC(js_)->ResolveCalls(calls, &jsFile_, *common_));
  // Relative paths are skipped, a path without callers is only listed, and a
  // package that nothing classifies gets no node.
  EXPECT_EQ(Paths(npm_), std::vector<std::string>{"/left-pad/latest"});
  EXPECT_TRUE(Children(caller).empty());
  EXPECT_TRUE(logs.Has("Searching for unresolved calls in package registries: [" +
                       js_.PackageRegistries.front() + "]"));
  std::string line;
  for (const std::string& l : logs.Lines()) {
    if (l.find("calls: ") != std::string::npos) line = l;
  }
  EXPECT_TRUE(line.find("left-pad ") != std::string::npos) << line;
  EXPECT_TRUE(line.find("unused ") != std::string::npos) << line;
  EXPECT_EQ(line.find("./"), std::string::npos) << line;
  EXPECT_TRUE(logs.Has("Making request for left-pad"));
  EXPECT_TRUE(logs.Has("Response: left-pad  [string]"));
  EXPECT_TRUE(logs.Has("skip package"));
  EXPECT_TRUE(logs.Has("not found"));
  EXPECT_FALSE(logs.Has("Making request for ./lib/util"));

  // An empty table: both lines, no request.
  testing::LogCapture empty;
  npm_.ClearRequests();
  ASSERT_FALSE(UC(js_)->ResolveCalls({}, &jsFile_, *common_));
  EXPECT_TRUE(npm_.Requests().empty());
  EXPECT_TRUE(empty.Lines().back().ends_with("> calls: \n")) << empty.Lines().back();
}

// Names asked for ahead (while the analysis runs) are asked once, and the
// look-up uses those answers; a relative path is never asked.
TEST_F(PackageLookupTest, AnswersAskedForAheadAreUsedOnce) {
  npm_.SetPackage("web-kit", {"http"});
  auto uc = UC(js_);
  for (const char* name : {"web-kit", "web-kit", "./lib/util", "gone"}) uc->Prefetch(name, js_);
  CustomNode* caller = Caller("use");
  ASSERT_FALSE(uc->ResolveCalls(
      {{"web-kit", {caller}}, {"./lib/util", {caller}}, {"gone", {caller}}}, &jsFile_, *common_));
  std::vector<std::string> asked = Paths(npm_);
  std::sort(asked.begin(), asked.end());
  EXPECT_EQ(asked, (std::vector<std::string>{"/gone/latest", "/web-kit/latest"}));
  ASSERT_EQ(Children(caller).size(), 1u);
  EXPECT_EQ(Children(caller).front()->Name, "web-kit");
}

TEST_F(PackageLookupTest, NothingIsAskedWithoutFileKeywordsOrRegistry) {
  npm_.SetPackage("web-kit", {"http"});
  CustomNode* caller = Caller("use");
  model::NodeListMap calls = {{"web-kit", {caller}}};
  testing::LogCapture logs;

  ASSERT_FALSE(UC(js_)->ResolveCalls(calls, nullptr, *common_));

  static const std::vector<::tarvex::rules::EmbeddedFile> noFiles;
  auto [noKeywords, err] =
      usecase::NewPackagesUC(rules::usecase::NewRulesUC(nullptr, noFiles), js_);
  ASSERT_FALSE(err);
  ASSERT_FALSE(noKeywords->ResolveCalls(calls, &jsFile_, *common_));
  EXPECT_TRUE(logs.Has("Skipping package registry search."));

  model::Language unlisted = js_;
  unlisted.PackageRegistries.clear();
  model::FileData file = jsFile_;
  file.Language = &unlisted;
  ASSERT_FALSE(UC(unlisted)->ResolveCalls(calls, &file, *common_));
  EXPECT_TRUE(logs.Has("package not found"));

  EXPECT_TRUE(npm_.Requests().empty());
  EXPECT_TRUE(Children(caller).empty());
}

TEST_F(PackageLookupTest, AFailedLookUpLosesNothingElse) {
  npm_.SetPackage("web-kit", {"http"});
  npm_.SetAnswer("gone", standin::Answer{404, "{}"});
  npm_.SetAnswer("broken", standin::Answer{500, "oops"});
  npm_.SetAnswer("garbled", standin::Answer{200, "{not json"});
  npm_.SetAnswer("huge",
                 standin::Answer{200, "{\"description\":\"" + std::string(8192, 'x') + "\"}"});
  // Never answers within the time-out.
  npm_.SetAnswer("slow",
                 standin::Answer{200, R"({"keywords":["http"]})", "application/json", 60'000});
  RegistryLimits limits;
  limits.MaxBodyBytes = 4096;
  limits.TimeoutMs = 2000;
  testing::LogCapture logs;

  model::NodeListMap calls;
  std::map<std::string, CustomNode*> callers;
  for (const char* name : {"web-kit", "gone", "broken", "garbled", "huge", "slow", "lodash/fp"}) {
    callers[name] = Caller(name);
    calls[name] = {callers[name]};
  }
  ASSERT_FALSE(UC(js_, limits)->ResolveCalls(calls, &jsFile_, *common_));

  ASSERT_EQ(Children(callers["web-kit"]).size(), 1u);
  EXPECT_EQ(common_->ExternalEntities.size(), 1u);
  for (const auto& [name, caller] : callers) {
    if (name != "web-kit") {
      EXPECT_TRUE(Children(caller).empty()) << name;
    }
  }
  // Failed requests name the registry and the address.
  const std::string at = "request to the npm registry at " + npm_.Url();
  for (const std::string& line :
       {std::string("Response: gone 404"), std::string("Response: broken 500"),
        at + "/huge/latest failed: response body exceeds the size limit",
        at + "/slow/latest failed: Timeout", std::string("invalid package name")}) {
    EXPECT_TRUE(logs.Has(line)) << line;
  }
  std::vector<std::string> paths = Paths(npm_);
  EXPECT_EQ(paths.size(), 6u);
  EXPECT_EQ(std::count(paths.begin(), paths.end(), "/lodash/fp/latest"), 0);
}

// Counts the requests a stand-in is answering at once. The route owns it,
// so it lives as long as the stand-in's workers may use it.
struct InFlight {
  std::atomic<int> now{0};
  std::atomic<int> most{0};
  static standin::Handler Handler(std::shared_ptr<InFlight> counter) {
    return [counter = std::move(counter)](const standin::RecordedRequest&) {
      int n = ++counter->now;
      for (int m = counter->most.load(); n > m && !counter->most.compare_exchange_weak(m, n);) {
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      --counter->now;
      return standin::Answer{200, R"({"keywords":["http"]})"};
    };
  }
};

TEST_F(PackageLookupTest, ManyPackagesAtOnceOnABoundedPool) {
  for (int parallel : {16, 3}) {
    SCOPED_TRACE(parallel);
    testing::LogCapture quiet;
    auto inFlight = std::make_shared<InFlight>();
    npm_.Route("GET", "/*", InFlight::Handler(inFlight));
    npm_.ClearRequests();
    common_ = model::NewCommon();
    RegistryLimits limits;
    limits.MaxParallel = parallel;

    // Every package is called from its own node and from one shared node.
    CustomNode* shared = Caller("shared");
    model::NodeListMap calls;
    std::vector<CustomNode*> own;
    for (int i = 0; i < 120; ++i) {
      own.push_back(Caller("call" + std::to_string(i)));
      calls["pkg-" + std::to_string(i)] = {own.back(), shared};
    }
    ASSERT_FALSE(UC(js_, limits)->ResolveCalls(calls, &jsFile_, *common_));

    EXPECT_EQ(npm_.Requests().size(), 120u);
    EXPECT_LE(inFlight->most.load(), parallel);
    // Whatever answers first, the shared caller holds the packages in name
    // order, and the collector got them in that order.
    std::vector<std::string> held;
    for (const CustomNode* package : Children(shared)) held.push_back(package->Name);
    std::vector<std::string> byName = held;
    std::sort(byName.begin(), byName.end());
    EXPECT_EQ(held, byName);
    std::vector<std::pair<uint64_t, std::string>> published;
    for (const auto& [key, entity] : common_->ExternalEntities) {
      published.emplace_back(common_->PublishedAs(entity), entity->Parent->Name);
    }
    std::sort(published.begin(), published.end());
    for (size_t i = 0; i < published.size(); ++i) EXPECT_EQ(published[i].second, byName[i]);
    EXPECT_EQ(Children(shared).size(), 120u);
    for (CustomNode* node : own) {
      ASSERT_EQ(Children(node).size(), 1u);
      EXPECT_EQ(Children(node).front()->Parent, shared);
    }
    EXPECT_EQ(common_->ExternalEntities.size(), 120u);
  }
}

}  // namespace
}  // namespace tarvex::parts::packages::default_

// The state of one analysis chain (a top file and the local files it
// imports) while it runs or waits; private to the analysis use case.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "internal/parts/analyzer/usecase/usecase.h"

namespace tarvex::parts::analyzer::usecase {

// One file of a chain whose imports are being followed (complete before
// Chain, whose inline members destroy a stack of them).
struct analyzerUC::Frame {
  std::string importerLanguage;  // empty for the top file of the chain
  std::shared_ptr<languages::LanguageAnalyzer> analyzer;
  std::shared_ptr<model::AnalyzerData> data;
  Candidates candidates;
  size_t next = 0;                 // the next candidate to follow
  model::NodeListMap merged;       // unresolved calls of the files imported afresh
  model::ImportIdentifier import;  // the import whose file is analysed above this frame
  // The imported file of the next candidate, read but not begun (its chain
  // waits for it).
  std::optional<model::FileData> pending;

  const model::FileData& file() const { return *data->CustomTree.FileData; }
};

// What the files of one chain share, and where the chain stands.
struct analyzerUC::Chain {
  Chain(analyzerUC& u, const model::Params& p, model::Common& c) : uc(u), params(p), common(c) {}
  ~Chain() { uc.releaseClaims(*this); }
  Chain(const Chain&) = delete;
  Chain& operator=(const Chain&) = delete;

  analyzerUC& uc;
  const model::Params& params;
  model::Common& common;
  std::shared_ptr<const model::RulesetMap> rules;
  std::unordered_set<std::string> visited;  // absolute paths begun by this chain
  std::shared_ptr<model::NodeMap> storages = std::make_shared<model::NodeMap>();
  std::shared_ptr<model::Tables> tables = model::NewTables();
  // Files whose imports are being followed. Frames stand on an explicit
  // stack, so a long chain of imports needs no deep recursion.
  std::vector<Frame> stack;
  model::FileData top;  // the top file, until it is begun
  bool begun = false;
  bool fresh = false;  // the top file was analysed afresh (not from the cache)
  std::shared_ptr<model::AnalyzerData> result;
  model::Error err;

  // A claiming chain holds a claim on the file of every frame of its stack.
  bool claiming = false;
  // Guarded by mu_: the claim the chain waits for, and whether it runs (a
  // chain woken while it still runs goes on by itself).
  Claim* waitingFor = nullptr;
  bool running = true;
  std::function<void()> resume;  // called without locks when a parked chain may go on
};

// A file that a claiming chain is analysing, and the chains waiting for it.
struct analyzerUC::Claim {
  Chain* owner = nullptr;
  std::vector<Chain*> waiters;
};

}  // namespace tarvex::parts::analyzer::usecase

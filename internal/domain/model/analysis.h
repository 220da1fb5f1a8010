// Per-file analysis records, the analysis result and the run's inputs.
#pragma once

#include <tree_sitter/api.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "internal/domain/model/custom_node.h"
#include "internal/domain/model/database.h"
#include "internal/domain/model/git.h"
#include "internal/domain/model/names.h"
#include "internal/domain/model/parser.h"
#include "internal/domain/model/rules.h"

namespace tarvex::model {

// One source file.
struct FileData {
  std::string Name;                           // base name
  std::string Path;                           // absolute path
  std::string ShortPath;                      // the path shown in diagrams
  std::string File;                           // contents
  const model::Language* Language = nullptr;  // absent for files that are no source files
  uint64_t Size = 0;  // bytes, as the file's information gave them when it was found
};

// Owns a syntax tree.
struct TreeDeleter {
  void operator()(TSTree* t) const {
    if (t != nullptr) ts_tree_delete(t);
  }
};
using TreePtr = std::shared_ptr<TSTree>;
inline TreePtr MakeTreePtr(TSTree* t) { return TreePtr(t, TreeDeleter()); }

struct CustomTree {
  TreePtr Tree;
  std::shared_ptr<const model::FileData> FileData;
};

struct DeclarationInfo {
  CustomNodeType ScopeDeclarationType = CustomNodeType::kEmpty;
  CustomNode* Node = nullptr;
  // Key/value table of a module-level declaration; absent (null) otherwise.
  std::shared_ptr<std::map<std::string, std::string>> Hash{};
};

// Scope name -> declaration in that scope ("" is module level).
using Declaration = std::unordered_map<std::string, DeclarationInfo>;
// Declared name -> its declarations.
using DeclarationTable = NameMap<Declaration>;

struct ImportCustomPath {
  ImportIdentifier Path;     // the module the symbol is imported from
  std::string OriginalName;  // the name that module exports it under
};

// Where the analysis of a file meets the analyses that run beside it. What
// they share is its chain's storages table and Tables, and the nodes of other
// files (a call linked to an imported declaration, a route moved under an
// imported router). Enter is called before the first read or write of any of
// it; from then until the file's analysis ends (its linking included) the
// file has the shared part to itself, so the analyses of a run meet it one
// after another, in a defined order.
class SharedAccess {
 public:
  virtual void Enter() = 0;
  // Whether the import at the path is linked to an analysis of this run that
  // is entered in ImportAnalysis only in the file's turn, once it is done:
  // until then the path's entry is null and says nothing.
  virtual bool Links(const ImportIdentifier& /*path*/) const { return false; }
  // A write into the shared part that the analysis itself reads only after
  // entering it: made in the file's turn, so the analysis need not wait for
  // it now. The write keeps what it needs (by value: an override may keep it).
  virtual void Write(std::function<void()> write) {  // NOLINT(performance-unnecessary-value-param)
    Enter();
    write();
  }

 protected:
  ~SharedAccess() = default;
};

using NodeMap = std::unordered_map<std::string, CustomNode*>;
using NodeListMap = std::unordered_map<std::string, std::vector<CustomNode*>>;
// Called name -> the calling nodes. A long name may be a view of the file's
// text (see names.h), which AnalyzerData::NamesText keeps.
using CallMap = std::unordered_map<Name, std::vector<CustomNode*>, NameHash, NameEqual>;

struct AnalyzerData {
  model::CustomTree CustomTree;
  CustomNode* TrustBoundaryNode = nullptr;
  std::shared_ptr<const RulesetMap> Rules;
  // Import path -> the imported local file's analysis; null marks a path seen
  // but not analysed, or one whose analysis comes in the file's turn
  // (SharedAccess::Links).
  std::unordered_map<ImportIdentifier, std::shared_ptr<AnalyzerData>> ImportAnalysis;
  NodeListMap UnresolvedCalls;
  NodeMap ExportNodeMapping;
  NameMap<ImportCustomPath> ImportPaths;
  CallMap CallNodes;
  DeclarationTable DeclarationNodes;
  NodeMap Routers;
  NodeMap Routes;
  // Shared by the analyses of one top-level file and the files it imports.
  std::shared_ptr<NodeMap> Storages;
  NodeMap ExternalEntities;
  NodeMap AttributesNodes;
  std::shared_ptr<model::Tables> Tables;
  // Where the nodes stand in the long child lists of this file's tree that
  // the binders took nodes out of: by list owner, the slots read so far and
  // the child of each one that held a node then. Lets a binder empty a
  // child's slots without reading the whole list each time.
  struct SlotIndex {
    size_t Read = 0;
    std::unordered_multimap<const CustomNode*, uint32_t> At;
  };
  std::unordered_map<const CustomNode*, SlotIndex> ChildSlots;
  // The declaration tables of this file that a call found holding no class,
  // with the count of class entries noted in the run when that was seen.
  std::unordered_map<const Declaration*, uint64_t> ClassFree;
  // The hashes of the pieces of the file's text while its passes run (none
  // before or after): long names of the text are hashed through them.
  std::shared_ptr<model::TextHashes> Hashes;
  // The file's text, held from the first long name of CallNodes that is a
  // view of it, for as long as the analysis lives.
  std::shared_ptr<const model::FileData> NamesText;
  // Entered before the binders touch what other analyses share (the chain's
  // Storages and Tables, another file's nodes); null when the file is
  // analysed on its own. Not owned.
  SharedAccess* Shared = nullptr;
};

struct Analysis {
  std::string Title;
  std::vector<std::string> GeneralAttributes{};
  CustomNode* RootCustomNode = nullptr;
  NodeListMap UnresolvedCalls{};
  DeclarationTable Declarations{};
};

// The named texts of one rule match: views of the file's text or of the
// rules, valid while the file's passes run.
using LookupReturn = std::unordered_map<std::string, std::string_view>;

struct LookupResult {
  LookupReturn Data;
  TSNode Node{};
  std::vector<LookupReturn> ArrayData;
};

struct BindingResult {
  CustomNode* Node = nullptr;
  const RulesetNode* Rule = nullptr;
  LookupResult Result;
};

struct IgnoreEntities;

// The settings of one run.
struct Params {
  int Verbose = 1;
  bool ColorMode = true;
  bool SilentMode = false;
  bool ListMode = false;
  bool ScanFunctionMode = false;
  bool PrintTreeMode = false;
  std::string Path;
  std::string Function;
  bool WalkMode = false;
  bool GenerateExtnames = false;
  bool LayersMode = false;
  std::string ProjectRoot;
  std::shared_ptr<GitRepoData> GitRepo;
};

}  // namespace tarvex::model

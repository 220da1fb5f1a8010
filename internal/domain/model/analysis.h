// Per-file analysis records, the analysis result and the run's inputs.
#pragma once

#include <tree_sitter/api.h>

#include <map>
#include <memory>
#include <set>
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

using NodeMap = std::unordered_map<std::string, CustomNode*>;
using NodeListMap = std::unordered_map<std::string, std::vector<CustomNode*>>;
// Called name -> the calling nodes. A long name may be a view of the file's
// text (see names.h), which AnalyzerData::NamesText keeps.
using CallMap = std::unordered_map<Name, std::vector<CustomNode*>, NameHash, NameEqual>;

// What the passes over one file found in it: its analysis tree and the
// tables the linking, the collector and the files that import it read. Every
// node reached from it belongs to the file until the analysis is folded into
// its chain (see languages::FileBuilder), which links it to other files.
struct AnalyzerData {
  model::CustomTree CustomTree;
  CustomNode* TrustBoundaryNode = nullptr;
  std::shared_ptr<const RulesetMap> Rules;
  // The paths the file imports from (as written), in order.
  std::set<ImportIdentifier> Imports;
  NodeListMap UnresolvedCalls;
  NodeMap ExportNodeMapping;
  NameMap<ImportCustomPath> ImportPaths;
  CallMap CallNodes;
  DeclarationTable DeclarationNodes;
  NodeMap Routers;
  NodeMap Routes;
  NodeMap ExternalEntities;
  NodeMap AttributesNodes;
  // The file's text, held from the first long name of CallNodes that is a
  // view of it, for as long as the analysis lives.
  std::shared_ptr<const model::FileData> NamesText;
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

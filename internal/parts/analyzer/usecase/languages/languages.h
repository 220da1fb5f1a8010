// The language analyser of one source file and the rule-set handlers
// (binders) it calls for every rule match.
//
// An analyser turns one parsed file into its analysis tree of CustomNodes in
// two passes. The base pass makes one analysis node per named syntax node and
// hands every match of a base rule set to that set's binder; the advanced pass
// walks the finished analysis tree and does the same with the advanced rule
// sets. Calling order: NewDefaultAnalyzerUC (or a language's wrapper),
// SetBinders, AnalyzeBase, AnalyzeAdvanced; each once.
//
// The passes see one file only. Binders get the file's FileBuilder: its own
// tables and nodes, nothing of the chain it belongs to or of the files it
// imports. What a binder cannot decide alone (a store or data model that
// another file of the chain may hold, a router an imported file declares) it
// leaves as a Fact. The fold takes the finished analyses one after another,
// in the order of the chains, resolves each file's facts against the chain's
// tables and the analyses its imports are linked to (FileBuilder::Resolve),
// then ConnectImports links its calls to the declarations and exports of
// those files.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "internal/domain/model/analysis.h"
#include "internal/domain/model/database.h"
#include "internal/domain/model/errors.h"

namespace tarvex::parts::analyzer::usecase::languages {

class FileBuilder;

// What the files of one chain share: the data stores by name, and the data
// models' fields and the identifiers that stand for them. Only the fold
// reads and writes them.
struct ChainTables {
  model::NodeMap Storages;
  model::Tables Tables;
};

// The analyses a file's imports are linked to, by import path; a path
// without an entry is not linked.
using Links = std::unordered_map<model::ImportIdentifier, std::shared_ptr<model::AnalyzerData>>;

// What a fact is resolved against: the file's own analysis, its chain's
// tables as the files before it left them, and the analyses of the files it
// imports.
struct FoldContext {
  FileBuilder& File;
  ChainTables& Chain;
  const Links& Imports;
};

// A step of a binder that needs more than the file: kept by value (strings
// copied, nodes of the file by pointer) and run in the fold, in the file's
// turn. It may touch the chain's tables and the nodes of other files.
using Fact = std::function<void(FoldContext&)>;

// The two passes over a file.
enum class Pass : uint8_t { kBase, kAdvanced };

// The analysis of one file while its passes run, as binders see it: the
// file's own tables (AnalyzerData), the caches of the passes, and the facts
// left for the fold. The facts of the base pass are resolved where the file
// enters its chain (before the files it imports), those of the advanced pass
// where it leaves it (after them), each list in the order it was left.
class FileBuilder : public model::AnalyzerData {
 public:
  // Where the nodes stand in the long child lists of this file's tree that
  // the binders took nodes out of: by list owner, the slots read so far and
  // the child of each one that held a node then. Lets a binder empty a
  // child's slots without reading the whole list each time.
  struct SlotIndex {
    size_t Read = 0;
    std::unordered_multimap<const model::CustomNode*, uint32_t> At;
  };
  std::unordered_map<const model::CustomNode*, SlotIndex> ChildSlots;
  // The declaration tables of this file that a call found holding no class,
  // with the count of class entries (ClassEntries) when that was seen.
  std::unordered_map<const model::Declaration*, uint64_t> ClassFree;
  uint64_t ClassEntries = 0;
  // The hashes of the pieces of the file's text while its passes run (none
  // before or after): long names of the text are hashed through them.
  std::shared_ptr<model::TextHashes> Hashes;

  // A node of the file as a fact holds it: Compact may move the file's nodes
  // before the fold.
  using NodeRef = uint32_t;
  NodeRef Pin(model::CustomNode* node) {
    pinned_.push_back(node);
    return static_cast<NodeRef>(pinned_.size() - 1);
  }
  model::CustomNode* At(NodeRef ref) const { return pinned_[ref]; }

  // Copies the nodes that the fold, the collector, the layers and the files
  // that import this one can read (those the tables name or facts hold, and
  // what their parent links reach) into the current arena and points the
  // tables and facts at the copies; the other nodes are left behind, for
  // their arena to go. Once the passes are over and the syntax tree is gone;
  // the analysis then no longer serves a diagram of the file itself.
  void Compact();

  // The nodes that a route of this pass may have made routes of, which only
  // the fold tells (a router an import names): bindings of the pass that
  // would read whether they are routes are bound in the fold, after them.
  std::unordered_set<const model::CustomNode*> PendingRoutes;
  // The import paths that no file of the project stands behind: the fold
  // never links them (empty: any import may be linked). Set between the
  // passes.
  std::set<model::ImportIdentifier> Unlinkable;

  // The pass that runs now (set by the analyser).
  Pass Running = Pass::kBase;
  // Leaves a fact of the pass that runs now for the fold.
  void Defer(Fact fact) { facts_[static_cast<int>(Running)].push_back(std::move(fact)); }
  // The fold: resolves the pass's facts in their order, and forgets them.
  void Resolve(Pass pass, ChainTables& chain, const Links& imports);
  // Frees the syntax tree and the file's text once the passes are over (the
  // analysis keeps the file's name and paths); with `blank`, the nodes'
  // handles into the tree are blanked first.
  void ReleaseTree(bool blank);
  // Drops what only the passes and the fold read (after the fold).
  void ForgetPasses();
  // Drops the tables that only the file's own fold reads: other files then
  // read its declarations, exports and root (to link to them) and its
  // unresolved calls.
  void ForgetOwnTables();

 private:
  // Calls f with a reference to every node that the tables and the facts
  // hold: the root, the declarations, calls, unresolved calls, exports,
  // routers, routes, external entities, attribute nodes and pinned nodes.
  template <typename F>
  void eachHeldNode(F&& f);

  std::vector<Fact> facts_[2];
  std::vector<model::CustomNode*> pinned_;
};

// What a binder reports for one match: the node it bound (or none), and
// whether it handled the match. In the base pass either one ends the trial of
// the rest of that rule set on the node; the advanced pass uses neither.
struct Binding {
  std::optional<model::BindingResult> Result;
  bool Handled = false;
};

// A rule-set handler. Binders hold no state of their own, log nothing (unless
// their language says so) and report no errors: a match they cannot use is
// answered with no result and not handled.
class BindingPerformer {
 public:
  virtual ~BindingPerformer() = default;

  // Binds one match of a top-level rule on an analysis node. `match` is what
  // the matcher collected (the binder may change it or move it into its
  // result); `closestNamedParent` is the nearest enclosing named node, or null.
  virtual Binding PerformBinding(FileBuilder& data, const model::RulesetNode& rule,
                                 model::LookupResult& match, model::CustomNode* node,
                                 model::CustomNode* closestNamedParent) = 0;

  // Whether a match that carries an imported_from_flag binds nothing, and
  // changes nothing, unless the flag names an import of the rule file's
  // library (see ImportedFromRuleLibrary). The analyser then skips matching
  // such a rule on nodes whose flag cannot pass that check.
  virtual bool RequiresLibraryImport() const { return false; }
};

// One entry of a binder table: the rule set (by name) and its handler.
struct Binder {
  std::string RuleSet;
  std::shared_ptr<BindingPerformer> Performer;
};
// A binder table, tried in list order. A rule set named twice is bound by its
// first entry; a rule set without an entry is never tried.
using Binders = std::vector<Binder>;

// Import path -> whether it names a directory (made by the file analysis).
using ImportIsDirectory = std::unordered_map<model::ImportIdentifier, bool>;

class LanguageAnalyzer {
 public:
  virtual ~LanguageAnalyzer() = default;

  // The advanced pass over the analysis tree. ErrNotSupported when no binder
  // tables were set.
  virtual model::Result<std::shared_ptr<FileBuilder>> AnalyzeAdvanced() = 0;
  // The base pass: builds the analysis tree. ErrNotSupported when no binder
  // tables were set.
  virtual model::Result<std::shared_ptr<FileBuilder>> AnalyzeBase() = 0;
  // Links the file's calls to the declarations and exports of the analyses
  // its imports are linked to; gives, per import path whose file was not
  // analysed, the calling nodes left unresolved. Writes into the imported
  // analyses' nodes: the fold calls it, once the file's facts are resolved.
  virtual model::NodeListMap ConnectImports(FileBuilder& data, const Links& imports,
                                            const ImportIsDirectory& importIsDirectory) = 0;
  // Installs the binder tables of the two passes.
  virtual void SetBinders(Binders base, Binders advanced) = 0;
};

// The default analyser of one parsed file. The file's content must outlive
// the analyser.
std::shared_ptr<LanguageAnalyzer> NewDefaultAnalyzerUC(
    model::CustomTree tree, std::shared_ptr<const model::RulesetMap> rules);

// --- Helpers shared by the binders of every language ---------------------------

// Whether the node can be a closest named parent: its Type is neither empty
// nor "unknown" and its Name is not empty.
bool IsNamedNode(const model::CustomNode* node);

// The value of a result name; the empty text when the match lacks it.
std::string Value(const model::LookupReturn& values, const std::string& name);
// The same as a view, valid while the file's passes run: for values that may
// be the text of a whole expression, which a copy would cost in full.
std::string_view ValueView(const model::LookupReturn& values, const std::string& name);
// Whether the match holds the result name (also with an empty value).
bool HasValue(const model::LookupReturn& values, const std::string& name);

// A declaration's scope: the closest named parent's Name when its Type
// contains "Declaration", else the empty text (module level).
std::string ScopeOf(const model::CustomNode* closestNamedParent);

// A text to search the file's name tables with, hashed once: a long piece of
// the file's text through the file's hashes (FileBuilder::Hashes).
model::HashedText Hashed(const FileBuilder& data, std::string_view text);
// The calls registered under the name, an empty list made when there are
// none. A long name that lies in the file's text is kept as a view of it, the
// text held for it (AnalyzerData::NamesText).
std::vector<model::CustomNode*>& CallsOf(FileBuilder& data, model::HashedText name);

// The node declared under the name in the scope; null when there is no such
// declaration or it holds no node. The file's own tables are searched with
// the file's hashes; another file's (whose passes are over) without.
model::CustomNode* DeclaredNode(const FileBuilder& data, std::string_view name,
                                const std::string& scope);
model::CustomNode* DeclaredNode(const model::AnalyzerData& data, std::string_view name,
                                const std::string& scope);
// The node of a name that the file declares in one scope only, when that is
// the module level; null otherwise.
model::CustomNode* SoleModuleDeclaration(const FileBuilder& data, std::string_view name);
// The node of the first of the declarations whose node is a class declaration
// (in the table's order); null when there is none.
model::CustomNode* ClassDeclarationNode(const model::Declaration& declaration);

// The import check of the rule files that name a library: the import recorded
// under the local name `flag`, when its path is the rule file's import `from`;
// null otherwise.
const model::ImportCustomPath* ImportedFromRuleLibrary(const FileBuilder& data,
                                                       const model::RulesetNode& rule,
                                                       std::string_view flag);

// The two parts of a text that holds the separator exactly once, each without
// surrounding white space; none otherwise.
std::optional<std::pair<std::string, std::string>> SplitInTwo(std::string_view text,
                                                              std::string_view separator);

// --- Declarations -----------------------------------------------------------------

// The node type that a declaration_type text names: "function", "variable",
// "class"; "Declaration" for any other text.
model::CustomNodeType DeclarationTypeOf(const std::string& declarationType);

// The declaration of a data model's repository: the identifier takes the
// identity of the first data store its chain knows (its id, schema type, name
// and attribute sets) and is entered in the chain as a data store itself; the
// model it stands for (declaration_type_identifier) is noted for the
// entities. All of it a fact of the pass.
void BindDatabaseModel(FileBuilder& data, model::CustomNode* node,
                       const model::LookupReturn& values);

// Records the declaration that one row names on the node, in the scope the
// language chose: the node takes the name, the process schema type and the
// declaration type; a typed declaration hangs under its type's declaration
// (in the scope, else at module level), or, when the file does not declare
// the type, calls it for the import linking; a rule with add_to_declarations
// records the declaration, one without it cancels the name's declaration in
// that scope and resets the node; the declared value's type adds its
// attribute.
void RecordDeclaration(FileBuilder& data, model::CustomNode* node,
                       model::CustomNode* closestNamedParent, const model::RulesetNode& rule,
                       const model::LookupReturn& row, const std::string& scope);

// The language's part of a declaration: the scope of the row's name and
// whether the name may be declared there (then RecordDeclaration); false
// when the row declares nothing or the name is refused.
using DeclareRow = bool (*)(FileBuilder& data, model::CustomNode* node,
                            model::CustomNode* closestNamedParent, const model::RulesetNode& rule,
                            const model::LookupReturn& row);
// A declaration match: a data model's repository (BindDatabaseModel, not
// handled), else each row (the match's own values when they name a
// declaration_identifier, else each row of its array data) declared through
// `declare`, with the attributes that the row's string literal reveals.
// Handled when any row declared a name.
Binding BindDeclaration(FileBuilder& data, const model::RulesetNode& rule,
                        model::LookupResult& match, model::CustomNode* node,
                        model::CustomNode* closestNamedParent, DeclareRow declare);

// --- Calls and routes -------------------------------------------------------------

// The linking step of ConnectImports: each call gets the target as a child and
// becomes the target's parent, unless the call is already one of the target's
// children. A long child list is tested through a set of its entries, made
// once per linker and kept up to date by the links it makes.
class CallLinker {
 public:
  void Link(model::CustomNode* target, const std::vector<model::CustomNode*>& calls);

 private:
  bool isChild(const model::CustomNode* parent, const model::CustomNode* node);
  std::unordered_map<const model::CustomNode*, std::unordered_set<const model::CustomNode*>>
      children_;
};

// "arguments: " and every value of every row, each followed by a blank;
// empty when the rows hold nothing.
std::string ArgumentsFromLookup(const std::vector<model::LookupReturn>& rows);

// The declaration that a call of a name reaches: its only declaration, else
// the one at module level, else a class; null when none holds a node. A table
// of the file's own found to hold no class is remembered (in
// FileBuilder::ClassFree) until NoteClassEntry says a class may have come.
model::CustomNode* CallTarget(FileBuilder& data, const model::Declaration& declaration);
// To be called while the file's passes run whenever a node becomes a class
// declaration (its Type) or a class declaration's node is entered in a
// declaration table by any other way than RecordDeclaration: what CallTarget
// remembers is then asked again.
void NoteClassEntry(FileBuilder& data);

// The scope of a route's handler: the object it is taken from (source), else
// the enclosing named node (a controller class), unless that is the file.
std::string HandlerScope(const std::string& source, const model::CustomNode* closestNamedParent);

// Whether a request of the method carries a payload (post, put, patch).
bool CarriesPayload(const std::string& method);

// A router that an imported file declares: whether the name is imported from
// a file whose analysis is linked, whether that file declares the name, and
// the router (its module-level declaration, else a class of that name; null
// when there is none). For the fold.
struct ImportedRouterResult {
  bool Imported = false;
  bool Declared = false;
  model::CustomNode* Router = nullptr;
};
ImportedRouterResult ImportedRouter(const FoldContext& fold, const std::string& routerName);
// Whether the name is that of an import that the fold may link: then only
// the fold can tell which router it names (ImportedRouter). Any other name
// is no imported router for certain.
bool IsImportedName(const FileBuilder& data, const std::string& name);

// What marking a node as a route changed (its kinds, name and attributes),
// so that the fold can take it back when the route's router proves missing.
struct RouteMark {
  model::CustomNodeType type = model::CustomNodeType::kEmpty;
  model::CustomNodeSchemaType schemaType = model::CustomNodeSchemaType::kUnknown;
  std::string name;                // the node's name before
  std::string routeName;           // the name it took
  std::vector<std::string> added;  // the attributes it did not hold before
};
// Makes the node the route of the method under the name: a process node of
// type Route with the attributes "handler", the method, "route" (and
// "Request Payload" when the method carries one).
RouteMark MarkRoute(model::CustomNode* route, const std::string& method, std::string name);
// Takes the mark back: the node as it was, out of Routes and, entered there
// under its route name, out of AttributesNodes (under its own name again
// when it still holds attributes).
void UnmarkRoute(FileBuilder& data, model::CustomNode* route, const RouteMark& mark);

// Moves a route under its router (out of its current parent's children); a
// router below the route would close a cycle and is taken out.
void MoveUnderRouter(FileBuilder& data, model::CustomNode* route, model::CustomNode* router);

// Empties every slot of the parent's Child list that holds the node (as
// RemoveChild does); a long list of the file's own tree is searched through
// the file's index of its slots (FileBuilder::ChildSlots).
void RemoveFromChildren(FileBuilder& data, model::CustomNode* parent,
                        const model::CustomNode* node);
// Empties the node's Child list (and forgets the index of its slots).
void ForgetChildren(FileBuilder& data, model::CustomNode* node);

}  // namespace tarvex::parts::analyzer::usecase::languages

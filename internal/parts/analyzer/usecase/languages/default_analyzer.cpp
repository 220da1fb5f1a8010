// The default language analyser: the two passes over one file and the linking
// of its calls to the files it imports.
#include <tree_sitter/api.h>

#include <algorithm>
#include <cstdint>
#include <unordered_set>

#include "internal/domain/model/arena.h"
#include "internal/parts/analyzer/usecase/languages/languages.h"
#include "internal/parts/analyzer/usecase/languages/lookup.h"
#include "internal/parts/analyzer/usecase/languages/result_names.h"

namespace tarvex::parts::analyzer::usecase::languages {

namespace {

// The kind of tree-sitter's error nodes.
constexpr TSSymbol kErrorSymbol = 65535;

// Whether a top-level rule can fit a node of that kind: the matcher's own kind
// test (by symbol id when the rule was resolved for the grammar, else by kind
// name, which is the name of the node's public symbol).
bool KindCanFit(const model::RulesetNode& rule, TSSymbol symbol, const TSLanguage* grammar) {
  if (rule.Type.empty()) return true;
  if (rule.Grammar != nullptr && rule.Grammar == grammar) {
    return std::find(rule.TypeSymbols.begin(), rule.TypeSymbols.end(), symbol) !=
           rule.TypeSymbols.end();
  }
  return rule.Type == ts_language_symbol_name(grammar, symbol);
}

// Whether every match of the top-level rule carries the matched node's own
// text as its imported_from_flag: the rule sets no such flag, and the first
// of its returns of that name reads the node itself (returns never replace a
// value already there, and the rule's children cannot write it first).
bool FlagIsOwnText(const model::RulesetNode& rule) {
  if (rule.ReturnArray) return false;
  for (const model::SetReturn& item : rule.Set) {
    if (item.Key == names::kImportedFromFlag && !item.Value.empty()) return false;
  }
  for (const model::Return& item : rule.Return) {
    if (item.Name != names::kImportedFromFlag) continue;
    const bool elsewhere =
        item.By == "deep" || item.By == "type" || item.By == "field" || item.By == "parent";
    return !elsewhere && !item.Type;
  }
  return false;
}

// The binders of one pass whose rule set exists, and, per node kind, the
// top-level rules that can fit a node of that kind, in the order the pass
// tries them (binder by binder, each rule set in file order). A rule whose
// kind differs from the node's never matches it, so leaving it out changes
// nothing but the time spent.
class PassTable {
 public:
  struct Candidate {
    uint32_t binder;
    const model::RulesetNode* rule;
    // The binder uses a match only when its flag, here the node's own text
    // whenever that is not empty, names an import of the rule file's library.
    bool needsOwnImport;
  };

  PassTable(const Binders& binders, const model::RulesetMap* rules, const TSLanguage* grammar)
      : grammar_(grammar) {
    std::vector<const std::string*> names;
    for (const Binder& b : binders) {
      if (!b.Performer || rules == nullptr) continue;
      const bool seen = std::any_of(names.begin(), names.end(),
                                    [&](const std::string* n) { return *n == b.RuleSet; });
      if (seen) continue;
      names.push_back(&b.RuleSet);
      auto set = rules->find(b.RuleSet);
      if (set == rules->end()) continue;
      performers_.push_back(b.Performer);
      sets_.push_back(&set->second);
    }
    const uint32_t count = grammar_ != nullptr ? ts_language_symbol_count(grammar_) : 0;
    slots_.assign(count + 1, kUnset);  // the last slot is the error kind's
  }

  BindingPerformer* Performer(uint32_t binder) const { return performers_[binder].get(); }

  // The rules that can fit a node of that kind.
  const std::vector<Candidate>& For(TSSymbol symbol) {
    const size_t slot = symbol == kErrorSymbol ? slots_.size() - 1 : symbol;
    if (slot >= slots_.size()) {  // not a symbol of the grammar: no shortcut
      scratch_ = Compute(symbol);
      return scratch_;
    }
    if (slots_[slot] == kUnset) {
      slots_[slot] = static_cast<uint32_t>(lists_.size());
      lists_.push_back(Compute(symbol));
    }
    return lists_[slots_[slot]];
  }

 private:
  static constexpr uint32_t kUnset = UINT32_MAX;

  std::vector<Candidate> Compute(TSSymbol symbol) const {
    std::vector<Candidate> out;
    for (uint32_t b = 0; b < sets_.size(); ++b) {
      for (const model::RulesetNode& rule : sets_[b]->Data) {
        if (grammar_ != nullptr && !KindCanFit(rule, symbol, grammar_)) continue;
        out.push_back({b, &rule, performers_[b]->RequiresLibraryImport() && FlagIsOwnText(rule)});
      }
    }
    return out;
  }

  const TSLanguage* grammar_;
  std::vector<std::shared_ptr<BindingPerformer>> performers_;
  std::vector<const model::Ruleset*> sets_;
  std::vector<uint32_t> slots_;
  std::vector<std::vector<Candidate>> lists_;
  std::vector<Candidate> scratch_;
};

// The nearest named node for the descendants of `node`.
model::CustomNode* closestNamedParent(model::CustomNode* node, model::CustomNode* parent) {
  return IsNamedNode(node) ? node : parent;
}

class defaultLanguageAnalyzerUC : public LanguageAnalyzer {
 public:
  defaultLanguageAnalyzerUC(model::CustomTree tree, std::shared_ptr<const model::RulesetMap> rules)
      : data_(std::make_shared<FileBuilder>()),
        source_(tree.FileData ? std::string_view(tree.FileData->File) : std::string_view()),
        lookup_(source_) {
    const std::string shortPath = tree.FileData ? tree.FileData->ShortPath : std::string();
    path_ = model::Intern(shortPath);
    if (!shortPath.empty()) {
      descriptionLine_ = model::Arena::Current().New<std::string>("filepath: " + shortPath + "\n");
    }
    root_ = tree.Tree ? ts_tree_root_node(tree.Tree.get()) : TSNode{};
    grammar_ = tree.Tree ? ts_tree_language(tree.Tree.get()) : nullptr;
    data_->CustomTree = std::move(tree);
    data_->Rules = std::move(rules);
    data_->TrustBoundaryNode = model::NewCustomNode(root_);
    data_->Hashes = std::make_shared<model::TextHashes>(source_);
  }

  void SetBinders(Binders base, Binders advanced) override {
    const model::RulesetMap* rules = data_->Rules.get();
    base_.emplace(base, rules, grammar_);
    advanced_.emplace(advanced, rules, grammar_);
  }

  model::Result<std::shared_ptr<FileBuilder>> AnalyzeBase() override {
    if (!base_ || !advanced_) return {nullptr, model::ErrNotSupported};
    data_->Running = Pass::kBase;
    if (ts_node_is_null(root_)) return {data_, {}};
    baseWalk();
    return {data_, {}};
  }

  model::Result<std::shared_ptr<FileBuilder>> AnalyzeAdvanced() override {
    if (!base_ || !advanced_) return {nullptr, model::ErrNotSupported};
    data_->Running = Pass::kAdvanced;
    advancedWalk();
    // The index and the hashes of the text serve the two passes only.
    lookup_.UseIndex(nullptr);
    index_.reset();
    data_->Hashes.reset();
    return {data_, {}};
  }

  model::NodeListMap ConnectImports(FileBuilder& data, const Links& imports,
                                    const ImportIsDirectory& importIsDirectory) override;

 private:
  struct BaseFrame {
    model::CustomNode* node;
    model::CustomNode* named;  // the closest named parent of the node's children
    uint32_t end;              // the end of the node's subtree in the index
  };
  struct AdvancedFrame {
    model::CustomNode* node;
    model::CustomNode* named;
    size_t next;  // the next slot of node->Child to visit
  };

  const model::Location* place(TSNode node) const {
    const TSPoint p = ts_node_start_point(node);
    return model::NewLocation(p.row + 1, p.column + 1, path_);
  }

  // The same, shared with the node placed last when both start at one point
  // (a node and its first descendants often do).
  const model::Location* placeShared(TSNode node) {
    const TSPoint p = ts_node_start_point(node);
    if (lastPlaced_ == nullptr || lastPlaced_->Line != p.row + 1 ||
        lastPlaced_->Symbol != p.column + 1) {
      lastPlaced_ = model::NewLocation(p.row + 1, p.column + 1, path_);
    }
    return lastPlaced_;
  }

  // The node's kind, as the index holds it when the node has a position there.
  TSSymbol symbolOf(TSNode node, uint32_t at) const {
    return at != SyntaxIndex::kNone ? index_->Entries()[at].symbol : ts_node_symbol(node);
  }

  std::string_view text(TSNode node) const {
    const size_t start = std::min<size_t>(ts_node_start_byte(node), source_.size());
    const size_t end = std::min<size_t>(ts_node_end_byte(node), source_.size());
    return end > start ? source_.substr(start, end - start) : std::string_view();
  }

  void baseWalk();
  void nodeLookupBase(model::CustomNode* node, model::CustomNode* parent, TSNode syntaxParent,
                      uint32_t at);
  void advancedWalk();
  void nodeLookupAdvanced(model::CustomNode* node, model::CustomNode* parent, uint32_t at);
  // Whether the syntax node has a named child (`at`: its position in the
  // index, or SyntaxIndex::kNone).
  bool hasNamedChild(TSNode node, uint32_t at) const;
  // Whether a match on the node whose flag is the node's text could pass the
  // binder's import check: the text is empty (the flag may come from
  // elsewhere) or names an import from the rule file's library.
  bool namesLibraryImport(TSNode node, const model::RulesetNode& rule) const;

  std::shared_ptr<FileBuilder> data_;
  std::string_view source_;
  Lookup lookup_;
  TSNode root_{};
  const TSLanguage* grammar_ = nullptr;
  model::InternedText path_;
  const std::string* descriptionLine_ =
      nullptr;  // in the run's arena; absent for an empty short path
  const model::Location* lastPlaced_ = nullptr;  // by placeShared
  std::optional<SyntaxIndex> index_;             // of the file's tree, while the passes run
  std::optional<PassTable> base_;
  std::optional<PassTable> advanced_;
  size_t made_ = 0;      // analysis nodes the base pass made for this file
  size_t examined_ = 0;  // of those, the ones the advanced pass examined
};

// Pre-order over the named syntax nodes, in the order of the file's syntax
// index: a node's binders run when it is made, before its children exist; it
// is attached to its parent once its whole subtree is done, unless a binder
// gave it another parent meanwhile.
void defaultLanguageAnalyzerUC::baseWalk() {
  index_.emplace(data_->CustomTree.Tree.get());
  lookup_.UseIndex(&*index_);
  const std::vector<SyntaxIndex::Entry>& entries = index_->Entries();

  model::CustomNode* root = data_->TrustBoundaryNode;
  root->Location = place(root_);
  ++made_;
  nodeLookupBase(root, nullptr, TSNode{}, 0);  // the root comes first in the index
  std::vector<BaseFrame> stack{{root, closestNamedParent(root, nullptr), entries[0].end}};

  auto finish = [&stack] {
    model::CustomNode* done = stack.back().node;
    stack.pop_back();
    model::CustomNode* parent = stack.back().node;
    if (done->Parent == nullptr) {
      done->AddParent(parent);
      parent->AddChild(done);
    }
  };

  for (uint32_t i = 1; i < entries[0].end;) {
    while (stack.size() > 1 && i >= stack.back().end) finish();
    const SyntaxIndex::Entry& entry = entries[i];
    // Anonymous nodes (punctuation, keywords) get no analysis node, and what
    // lies below them is no named child of the node above.
    if (!entry.named) {
      i = entry.end;
      continue;
    }
    const BaseFrame& frame = stack.back();
    uint32_t named = 0;
    for (uint32_t c = i + 1; c < entry.end; c = entries[c].end) named += entries[c].named ? 1 : 0;
    model::CustomNode* node = model::NewCustomNode(entry.node, placeShared(entry.node), named);
    ++made_;
    if (descriptionLine_) node->Description.AddShared(descriptionLine_);
    nodeLookupBase(node, frame.named, frame.node->Node, i);
    stack.push_back({node, closestNamedParent(node, frame.named), entry.end});
    ++i;
  }
  while (stack.size() > 1) finish();
}

// The node comes placed (1-based line and byte column, the file's short path).
void defaultLanguageAnalyzerUC::nodeLookupBase(model::CustomNode* node, model::CustomNode* parent,
                                               TSNode syntaxParent, uint32_t at) {
  node->TrustBoundaryNode = data_->TrustBoundaryNode;
  const TSSymbol symbol = symbolOf(node->Node, at);
  if (symbol == kErrorSymbol) {
    node->SchemaType = model::CustomNodeSchemaType::kError;
    node->Name = std::string(text(node->Node));
    return;
  }
  constexpr uint32_t kNone = UINT32_MAX;
  uint32_t done = kNone;  // the binder whose rule set is finished on this node
  for (const PassTable::Candidate& c : base_->For(symbol)) {
    if (c.binder == done) continue;
    auto match = lookup_.NodeLookupAt(node->Node, at, *c.rule, syntaxParent);
    if (!match) continue;
    Binding b = base_->Performer(c.binder)->PerformBinding(*data_, *c.rule, *match, node, parent);
    if (b.Result || b.Handled) done = c.binder;
  }
}

// Over the analysis tree, parents before children, each node once (Checked).
// A node's Child list is read by position with its length read anew at each
// step, so children that binders append meanwhile are visited too.
//
// A binder may move a node that the walk has not reached yet under a node
// that the walk has already left (a route handler moved under its router
// before the handler's body was examined). When fewer of the file's nodes
// were examined than the base pass made, a second walk goes through the
// whole tree again, this file's nodes only and each once, and examines the
// nodes still unexamined where it now finds them.
void defaultLanguageAnalyzerUC::advancedWalk() {
  std::vector<AdvancedFrame> stack;
  std::unordered_set<const model::CustomNode*> seen;
  bool sweep = false;
  auto enter = [&](model::CustomNode* node, model::CustomNode* parent) {
    if (node == nullptr || !node->HasNode()) return;
    if (!sweep) {
      if (node->Checked) return;
    } else if (node->TrustBoundaryNode != data_->TrustBoundaryNode || !seen.insert(node).second) {
      return;
    }
    const uint32_t at = index_ ? index_->Find(node->Node) : SyntaxIndex::kNone;
    if (!node->Checked) nodeLookupAdvanced(node, parent, at);
    if (hasNamedChild(node->Node, at)) {
      stack.push_back({node, closestNamedParent(node, parent), 0});
    }
  };
  auto walk = [&] {
    enter(data_->TrustBoundaryNode, nullptr);
    while (!stack.empty()) {
      AdvancedFrame& frame = stack.back();
      if (frame.next >= frame.node->Child.size()) {
        stack.pop_back();
        continue;
      }
      model::CustomNode* child = frame.node->Child[frame.next++];
      enter(child, frame.named);  // may grow the stack: `frame` is not used after this
    }
  };
  walk();
  if (examined_ < made_) {
    sweep = true;
    walk();
  }
}

bool defaultLanguageAnalyzerUC::hasNamedChild(TSNode node, uint32_t at) const {
  if (at == SyntaxIndex::kNone) return ts_node_named_child_count(node) > 0;
  const std::vector<SyntaxIndex::Entry>& entries = index_->Entries();
  for (uint32_t i = at + 1; i < entries[at].end; i = entries[i].end) {
    if (entries[i].named) return true;
  }
  return false;
}

bool defaultLanguageAnalyzerUC::namesLibraryImport(TSNode node,
                                                   const model::RulesetNode& rule) const {
  const std::string_view flag = text(node);
  if (flag.empty()) return true;
  if (data_->ImportPaths.empty()) return false;
  return ImportedFromRuleLibrary(*data_, rule, flag) != nullptr;
}

void defaultLanguageAnalyzerUC::nodeLookupAdvanced(model::CustomNode* node,
                                                   model::CustomNode* parent, uint32_t at) {
  // The base pass placed the nodes it made already; a node that a binder
  // made and hung into the tree is placed here, as every node visited is.
  const bool placed = node->TrustBoundaryNode == data_->TrustBoundaryNode;
  if (placed) ++examined_;
  node->Checked = true;
  node->TrustBoundaryNode = data_->TrustBoundaryNode;
  for (const PassTable::Candidate& c : advanced_->For(symbolOf(node->Node, at))) {
    if (c.needsOwnImport && !namesLibraryImport(node->Node, *c.rule)) continue;
    auto match = lookup_.NodeLookupAt(node->Node, at, *c.rule);
    if (!match) continue;
    advanced_->Performer(c.binder)->PerformBinding(*data_, *c.rule, *match, node, parent);
  }
  if (!node->SchemaAttributes().Empty()) data_->AttributesNodes[node->Name] = node;
  if (!placed) node->Location = place(node->Node);
}

model::NodeListMap defaultLanguageAnalyzerUC::ConnectImports(
    FileBuilder& data, const Links& imports, const ImportIsDirectory& importIsDirectory) {
  model::NodeListMap unresolved;
  CallLinker linker;
  for (const auto& [name, calls] : data.CallNodes) {
    auto import = data.ImportPaths.find(name);
    if (import == data.ImportPaths.end()) continue;  // not an imported name
    const model::ImportCustomPath& from = import->second;
    auto imported = imports.find(from.Path);
    if (imported == imports.end() || !imported->second) {
      auto& list = unresolved[from.Path];
      list.insert(list.end(), calls.begin(), calls.end());
      continue;
    }
    const model::AnalyzerData& other = *imported->second;
    const std::string wanted =
        from.OriginalName.empty() ? std::string(name.view()) : from.OriginalName;

    model::CustomNode* target = nullptr;
    if (auto e = other.ExportNodeMapping.find(wanted); e != other.ExportNodeMapping.end()) {
      target = e->second;
    }
    if (target == nullptr) target = DeclaredNode(other, wanted, "");
    if (target == nullptr) {
      if (auto d = other.DeclarationNodes.find(wanted); d != other.DeclarationNodes.end()) {
        target = ClassDeclarationNode(d->second);
      }
    }
    if (target == nullptr && other.ExportNodeMapping.size() == 1 && !from.OriginalName.empty()) {
      auto dir = importIsDirectory.find(from.Path);
      if (dir == importIsDirectory.end() || !dir->second) {
        target = other.ExportNodeMapping.begin()->second;
      }
    }
    if (target == nullptr) continue;

    linker.Link(target, calls);
    data.DeclarationNodes[wanted][""] =
        model::DeclarationInfo{model::CustomNodeType::kEmpty, target, nullptr};
  }
  return unresolved;
}

}  // namespace

std::shared_ptr<LanguageAnalyzer> NewDefaultAnalyzerUC(
    model::CustomTree tree, std::shared_ptr<const model::RulesetMap> rules) {
  return std::make_shared<defaultLanguageAnalyzerUC>(std::move(tree), std::move(rules));
}

}  // namespace tarvex::parts::analyzer::usecase::languages

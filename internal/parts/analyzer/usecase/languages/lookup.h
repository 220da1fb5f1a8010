// The rule matcher: decides whether a rule matches a syntax subtree and
// collects the named texts the rule asks for.
//
// A rule fits a node when the node's kind is the rule's `type`, the node is
// its parent's (first) child under the field `name`, and the node's text is
// the rule's `value` (quotes ' and " count as one character), each test made
// only when its key is set. Of a list of alternatives the first rule that fits
// is used, and only it: there is no backtracking. A fitting rule then writes
// its `set` items and its `return` items, tries its `child` rules on every
// named child and needs as many matching children as it has child rules
// (unless it or one of its child rules is in array mode), needs one named
// child that matches an `optional_child` rule when it has such rules, and
// finally hands over to its `next_sibling` rules on the next named sibling.
// Values outside array mode go to LookupResult::Data (the first value a return
// item writes under a name is kept; a set item replaces it); a rule in array
// mode (its own `array` flag, or inherited through `child` lists) writes into
// one row of LookupResult::ArrayData. Nothing written is taken back while a
// top-level rule goes on to match.
//
// Rules are only read: one loaded rule map serves every thread at once. Every
// walk over the syntax tree uses a tree cursor and is iterative or bounded by
// the depth of the rules themselves, so deeply nested sources are safe.
#pragma once

#include <tree_sitter/api.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/domain/model/analysis.h"
#include "internal/domain/model/rules.h"

namespace tarvex::parts::analyzer::usecase::languages {

// How far below a node the "deep" return items search.
inline constexpr int kDeepSearchDepth = 9999;

// Node kinds to search for, by name; nodes of the grammar given are compared
// by symbol id, nodes of any other grammar by kind name.
class Kinds {
 public:
  Kinds(const TSLanguage* grammar, std::initializer_list<std::string_view> names);
  Kinds(const TSLanguage* grammar, const std::vector<std::string>& names);
  bool Has(TSNode node) const;

 private:
  const TSLanguage* grammar_;
  model::SymbolIds ids_;
  std::vector<std::string> names_;
};

// The node itself when it is of one of the kinds, else the first such node in
// a depth-first pre-order search over all its children (named and anonymous,
// in child order) at most `depth` levels below it; a null node when none or
// when depth is below 0.
TSNode FindChildByType(TSNode node, const Kinds& kinds, int depth);

// The list holding the node itself when it is of one of the kinds, else the
// hits of the same search in every child (named and anonymous) in child order,
// not descending below a hit; at most `depth` levels below the node.
std::vector<TSNode> FindChildrenByType(TSNode node, const Kinds& kinds, int depth);

// Every node of one syntax tree in pre-order (named and anonymous, as a tree
// cursor visits them), each with its parent, the end of its subtree, its depth
// and its kind, and the position of each named node by its id. A node's subtree is
// the range from its position to its end; its children are found by skipping
// from one child's end to the next. Made with one walk over the tree; the tree
// must outlive it. Not safe for use by several threads at once.
class SyntaxIndex {
 public:
  static constexpr uint32_t kNone = UINT32_MAX;
  struct Entry {
    TSNode node;
    uint32_t end;     // one past the last position of its subtree
    uint32_t parent;  // kNone for the root
    uint32_t depth;   // levels below the root
    TSSymbol symbol;
    bool named;
  };

  explicit SyntaxIndex(const TSTree* tree);
  const std::vector<Entry>& Entries() const { return entries_; }
  // The position of a named node; kNone for an anonymous node or a node of
  // another tree.
  uint32_t Find(TSNode node) const;
  // The first position from `from` (itself included) up to `end` (excluded)
  // of a node of that kind at most `maxDepth` levels below the root; kNone
  // when there is none. The table of a kind is made when first asked; each
  // question then takes time logarithmic in the number of nodes of the kind.
  uint32_t FirstOfKind(TSSymbol symbol, uint32_t from, uint32_t end, uint32_t maxDepth);
  // The steps FirstOfKind has taken so far, tables made included (a measure
  // of work for tests).
  size_t Steps() const { return steps_; }

 private:
  // The positions of the nodes of one kind, ascending, and over their depths
  // a tree of minima (leaves from `leaves` on, padded with kNone), so that the
  // first of them not deeper than a given depth is found in a few steps
  // whatever lies between.
  struct KindTable {
    std::vector<uint32_t> at;
    std::vector<uint32_t> minDepth;
    size_t leaves = 1;
  };
  static size_t Hash(const void* id);
  const KindTable& table(TSSymbol symbol);

  const TSTree* tree_;
  bool usable_ = true;  // false when two nodes share an id: nothing is found
  std::vector<Entry> entries_;
  std::vector<uint32_t> slots_;  // open addressing by id
  size_t mask_ = 0;
  std::vector<std::pair<TSSymbol, KindTable>> bySymbol_;
  size_t steps_ = 0;
};

// Matches rules against the syntax nodes of one file. It keeps a tree cursor,
// scratch space and an index of the file's tree (the caller's, or one made for
// the tree of the first node matched, which must then outlive the object), so
// that child lists, parents and searches below a node of that tree need no
// tree walks; nothing it keeps changes how a match turns out. Use one per
// thread.
class Lookup {
 public:
  // `source` is the file's content, which the tree was parsed from; it must
  // outlive the object.
  explicit Lookup(std::string_view source);
  ~Lookup();
  Lookup(const Lookup&) = delete;
  Lookup& operator=(const Lookup&) = delete;

  // Matches one top-level rule against a node. `parent` is the node's parent
  // when the caller knows it (a null node for the root); when it is not given
  // it is looked up only if the rule needs it. The result (with Node set to
  // the node) when the rule matches, none otherwise; its texts are views of
  // the file's content and of the rule's set values, which must outlive it.
  std::optional<model::LookupResult> NodeLookup(TSNode node, const model::RulesetNode& rule,
                                                std::optional<TSNode> parent = std::nullopt);
  // The same for a node whose position in the index in use is known (kNone
  // for a node of another tree).
  std::optional<model::LookupResult> NodeLookupAt(TSNode node, uint32_t at,
                                                  const model::RulesetNode& rule,
                                                  std::optional<TSNode> parent = std::nullopt);
  // Uses the caller's index of the file's tree from now on (it must outlive
  // its use here); null lets the object make its own again when needed.
  void UseIndex(SyntaxIndex* index);
  // A measure of the work done so far, for tests: the nodes that searches
  // below a node examined, the steps taken in the index in use and the values
  // handed out in results. Matching every rule on every node of
  // a file should cost work in proportion to the file's size.
  size_t Work() const;

  // A value that a match wrote under a name.
  struct Written {
    std::string_view name;
    std::string_view value;
  };

 private:
  struct Place;
  struct Child {
    TSNode node;
    uint32_t at;  // the node's position in the index, or SyntaxIndex::kNone
  };
  static constexpr size_t kNoRow = static_cast<size_t>(-1);

  bool fits(const model::RulesetNode& rule, Place& place);
  bool lookup(const std::vector<model::RulesetNode>& alternatives, Place place, size_t row,
              bool inheritedArray);
  bool apply(const model::RulesetNode& rule, Place& place, size_t row, bool arrayMode);
  void writeReturns(const model::RulesetNode& rule, Place& place, size_t row);
  Child nextNamedSibling(Place& place);
  void listNamedChildren(const Place& place);
  TSNode findFirst(const Place& place, const model::Return& item, bool resolved, int depth);
  uint32_t indexOf(TSNode node);
  TSTreeCursor* cursor(TSNode node);
  std::string_view text(TSNode node) const;

  std::string_view source_;
  TSTreeCursor cursor_{};
  bool hasCursor_ = false;
  // Named children of the nodes being matched, one range per level of rules.
  std::vector<Child> scratch_;
  // What the top-level match being tried has written: its values and its rows
  // (the first rowsUsed_), each in the order the names were first written.
  // Handed out only when the match succeeds, as views of the texts, so that
  // no match costs more for the length of the texts it read.
  std::vector<Written> written_;
  std::vector<std::vector<Written>> rows_;
  size_t rowsUsed_ = 0;
  SyntaxIndex* index_ = nullptr;  // of the first tree matched, or the caller's
  size_t work_ = 0;
  std::unique_ptr<SyntaxIndex> own_;
};

}  // namespace tarvex::parts::analyzer::usecase::languages

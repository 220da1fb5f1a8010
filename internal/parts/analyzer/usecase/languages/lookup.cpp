/*
 * Matches syntax nodes against trees of rules and collects the texts that the rules name. A match
 * tests a node's own conditions first, then writes its values and goes down to its named children,
 * where the first fitting alternative decides. SyntaxIndex lays a syntax tree out as a flat
 * pre-order list, which makes stepping over subtrees and searching by kind cheap; a node without a
 * position in it is handled with a tree cursor instead. The value lists, the child stack and the
 * cursor belong to the Lookup and are reused from match to match, so one Lookup runs one match at
 * a time.
 */
#include "internal/parts/analyzer/usecase/languages/lookup.h"

#include <algorithm>

namespace tarvex::parts::analyzer::usecase::languages {

namespace {

// Value-initialised, so its id is null and ts_node_is_null holds for it; the searches return it
// for "not found".
const TSNode kNullNode{};

bool HasSymbol(const model::SymbolIds& ids, TSSymbol symbol) {
  return std::find(ids.begin(), ids.end(), symbol) != ids.end();
}

// Whether the node is of the kind `name`, by symbol id when the ids belong to
// the node's grammar.
bool HasKind(TSNode node, const model::SymbolIds& ids, std::string_view name, bool resolved) {
  // Symbol ids are numbered per grammar, so they are compared only when they were resolved for
  // this one; otherwise the kind's name decides.
  if (resolved) return HasSymbol(ids, ts_node_symbol(node));
  return name == ts_node_type(node);
}

// Whether the rule's ids were resolved for the grammar of this node's tree.
bool ResolvedFor(const model::RulesetNode& rule, TSNode node) {
  return rule.Grammar != nullptr && rule.Grammar == ts_tree_language(node.tree);
}

// One value written by a match, by name; both texts are views into the
// rules, the file's content or the grammar's kind names.
using Written = Lookup::Written;

bool Has(const std::vector<Written>& values, std::string_view name) {
  return std::any_of(values.begin(), values.end(),
                     [&](const Written& w) { return w.name == name; });
}

// Writes a value, replacing an earlier one of the same name.
void Set(std::vector<Written>& values, std::string_view name, std::string_view value) {
  // A replaced value keeps its place in the list, so the order stays that of the first writes.
  for (Written& w : values) {
    if (w.name == name) {
      w.value = value;
      return;
    }
  }
  values.push_back({name, value});
}

bool IsQuote(char c) { return c == '\'' || c == '"'; }

// Byte-wise equality in which ' and " count as the same character.
bool SameText(std::string_view text, std::string_view value) {
  if (text.size() != value.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    // The rule value "a" in double quotes thus matches 'a' in single quotes, while a quote against
    // any other character still fails.
    if (text[i] != value[i] && !(IsQuote(text[i]) && IsQuote(value[i]))) return false;
  }
  return true;
}

// The first child of the node under the field; by id when resolved.
TSNode ChildByField(TSNode node, TSFieldId id, const std::string& name, bool resolved) {
  if (ts_node_is_null(node)) return kNullNode;
  // Field id 0 is no field in tree-sitter, so a resolved rule with id 0 finds nothing and does not
  // fall back to the name.
  if (resolved) return id == 0 ? kNullNode : ts_node_child_by_field_id(node, id);
  if (name.empty()) return kNullNode;
  return ts_node_child_by_field_name(node, name.data(), static_cast<uint32_t>(name.size()));
}

// Depth-first pre-order search from the node (itself first) over all its
// children, named and anonymous, with the cursor, at most depth levels down,
// never below a node for which has() holds. Each such node goes to hit(),
// which ends the search by returning true.
template <typename Has, typename Hit>
void Search(TSTreeCursor* c, TSNode node, int depth, const Has& has, const Hit& hit) {
  if (depth < 0 || ts_node_is_null(node)) return;
  if (has(node)) {
    hit(node);
    return;
  }
  // The cursor cannot leave the node it is reset to, and level counts the steps below it. With
  // depth 1 it enters the children (level 1) and then moves only sideways, since level < depth no
  // longer holds.
  ts_tree_cursor_reset(c, node);
  int level = 0;
  bool descend = true;
  while (true) {
    if (descend && level < depth && ts_tree_cursor_goto_first_child(c)) {
      ++level;
    } else {
      // Climbs until some ancestor has a next sibling; back at level 0 the whole subtree has been
      // visited.
      while (!ts_tree_cursor_goto_next_sibling(c)) {
        if (level == 0 || !ts_tree_cursor_goto_parent(c)) return;
        --level;
      }
    }
    TSNode current = ts_tree_cursor_current_node(c);
    descend = !has(current);
    if (!descend && hit(current)) return;
  }
}

template <typename Has>
TSNode FindFirst(TSTreeCursor* c, TSNode node, int depth, const Has& has) {
  TSNode found = kNullNode;
  Search(c, node, depth, has, [&](TSNode n) {
    found = n;
    return true;
  });
  return found;
}

template <typename Has>
std::vector<TSNode> FindAll(TSTreeCursor* c, TSNode node, int depth, const Has& has) {
  std::vector<TSNode> out;
  // Returning false keeps the search going. As Search does not enter a hit, the result holds the
  // outermost matches and none nested in another.
  Search(c, node, depth, has, [&](TSNode n) {
    out.push_back(n);
    return false;
  });
  return out;
}

// A cursor for one search, released on every way out.
struct OwnCursor {
  explicit OwnCursor(TSNode node) : cursor(ts_tree_cursor_new(node)) {}
  ~OwnCursor() { ts_tree_cursor_delete(&cursor); }
  TSTreeCursor cursor;
};

}  // namespace

// --- Kinds ------------------------------------------------------------------

Kinds::Kinds(const TSLanguage* grammar, std::initializer_list<std::string_view> names)
    : Kinds(grammar, std::vector<std::string>(names.begin(), names.end())) {}

Kinds::Kinds(const TSLanguage* grammar, const std::vector<std::string>& names)
    : grammar_(grammar), names_(names) {
  // Without a grammar ids_ stays empty and Has compares kind names instead.
  if (grammar_ == nullptr) return;
  const model::SymbolTable table(grammar_);
  for (const std::string& name : names_) {
    // One name can stand for several symbols of a grammar, so the ids of each are gathered.
    const model::SymbolIds& ids = table.Find(name);
    ids_.insert(ids_.end(), ids.begin(), ids.end());
  }
}

bool Kinds::Has(TSNode node) const {
  if (grammar_ != nullptr && grammar_ == ts_tree_language(node.tree)) {
    return HasSymbol(ids_, ts_node_symbol(node));
  }
  const char* type = ts_node_type(node);
  return std::find(names_.begin(), names_.end(), type) != names_.end();
}

TSNode FindChildByType(TSNode node, const Kinds& kinds, int depth) {
  // Depth 0 tests the node itself and nothing below it; a negative depth finds nothing.
  if (depth < 0 || ts_node_is_null(node)) return kNullNode;
  OwnCursor c(node);
  return FindFirst(&c.cursor, node, depth, [&](TSNode n) { return kinds.Has(n); });
}

std::vector<TSNode> FindChildrenByType(TSNode node, const Kinds& kinds, int depth) {
  if (depth < 0 || ts_node_is_null(node)) return {};
  OwnCursor c(node);
  return FindAll(&c.cursor, node, depth, [&](TSNode n) { return kinds.Has(n); });
}

// --- Lookup -----------------------------------------------------------------

SyntaxIndex::SyntaxIndex(const TSTree* tree) : tree_(tree) {
  entries_.reserve(ts_node_descendant_count(ts_tree_root_node(tree)));
  std::vector<uint32_t> open;  // the positions whose subtree is not closed
  auto add = [&](TSNode node) {
    // The innermost open entry is the parent, and the number of open entries is the depth, so the
    // root gets depth 0 and no parent.
    const uint32_t parent = open.empty() ? kNone : open.back();
    entries_.push_back({node, 0, parent, static_cast<uint32_t>(open.size()), ts_node_symbol(node),
                        ts_node_is_named(node)});
    open.push_back(static_cast<uint32_t>(entries_.size() - 1));
  };
  auto close = [&] {
    entries_[open.back()].end = static_cast<uint32_t>(entries_.size());
    open.pop_back();
  };
  TSTreeCursor c = ts_tree_cursor_new(ts_tree_root_node(tree));
  add(ts_tree_cursor_current_node(&c));
  while (true) {
    if (ts_tree_cursor_goto_first_child(&c)) {
      add(ts_tree_cursor_current_node(&c));
      continue;
    }
    bool more = false;
    while (!open.empty()) {
      // The entry is closed before its sibling is added; otherwise the sibling would be recorded
      // as its child.
      close();
      if (ts_tree_cursor_goto_next_sibling(&c)) {
        add(ts_tree_cursor_current_node(&c));
        more = true;
        break;
      }
      if (!ts_tree_cursor_goto_parent(&c)) break;
    }
    if (!more) break;
  }
  while (!open.empty()) close();
  ts_tree_cursor_delete(&c);

  size_t named = 0;
  for (const Entry& e : entries_) named += e.named ? 1 : 0;
  // The capacity is a power of two, so that mask_ can replace a modulo, and at least twice the
  // named nodes: 20 of them need 40 slots and get 64. The free slots are what ends the probing in
  // Find.
  size_t capacity = 16;
  while (capacity < named * 2) capacity *= 2;
  slots_.assign(capacity, kNone);
  mask_ = capacity - 1;
  for (uint32_t i = 0; i < entries_.size() && usable_; ++i) {
    if (!entries_[i].named) continue;
    size_t s = Hash(entries_[i].node.id) & mask_;
    while (slots_[s] != kNone) {
      // Two named entries with the same id could not be told apart, so the index is given up: Find
      // then answers kNone for every node and the cursor paths take over.
      if (entries_[slots_[s]].node.id == entries_[i].node.id) usable_ = false;
      s = (s + 1) & mask_;
    }
    slots_[s] = i;
  }
}

size_t SyntaxIndex::Hash(const void* id) {
  // The ids are addresses, whose low bits tend to be equal through alignment; these are dropped,
  // and the shift after the product brings its better mixed high bits down to where the mask
  // reads.
  return static_cast<size_t>((reinterpret_cast<uintptr_t>(id) >> 3) * 0x9E3779B97F4A7C15ull >> 17);
}

uint32_t SyntaxIndex::Find(TSNode node) const {
  // Anonymous nodes were not entered in the slots, so they too come back as kNone.
  if (!usable_ || node.tree != tree_ || ts_node_is_null(node)) return kNone;
  for (size_t s = Hash(node.id) & mask_;; s = (s + 1) & mask_) {
    const uint32_t at = slots_[s];
    if (at == kNone) return kNone;
    if (entries_[at].node.id == node.id) return at;
  }
}

// Built on the first request for a symbol by a scan of all entries, then kept. It holds the
// symbol's positions in ascending order and, over them, a binary tree of minimum depths.
const SyntaxIndex::KindTable& SyntaxIndex::table(TSSymbol symbol) {
  for (const auto& [s, kind] : bySymbol_) {
    if (s == symbol) return kind;
  }
  KindTable kind;
  for (uint32_t i = 0; i < entries_.size(); ++i) {
    if (entries_[i].symbol == symbol) kind.at.push_back(i);
  }
  while (kind.leaves < kind.at.size()) kind.leaves *= 2;
  // Node v has the children 2v and 2v + 1, and the leaves start at index leaves. Depths 5, 3, 4
  // fill slots 4 to 6 of a tree with four leaves; slots 2 and 3 then hold 3 and 4, and the root in
  // slot 1 holds 3. Unused leaves keep kNone, which must exceed any depth limit to be passed over.
  kind.minDepth.assign(2 * kind.leaves, kNone);
  for (size_t k = 0; k < kind.at.size(); ++k) {
    kind.minDepth[kind.leaves + k] = entries_[kind.at[k]].depth;
  }
  for (size_t v = kind.leaves - 1; v > 0; --v) {
    kind.minDepth[v] = std::min(kind.minDepth[2 * v], kind.minDepth[2 * v + 1]);
  }
  steps_ += entries_.size();
  bySymbol_.emplace_back(symbol, std::move(kind));
  return bySymbol_.back().second;
}

// Gives the lowest position in [from, end) that has the symbol and lies no deeper than maxDepth,
// without visiting the deeper ones singly.
uint32_t SyntaxIndex::FirstOfKind(TSSymbol symbol, uint32_t from, uint32_t end, uint32_t maxDepth) {
  const KindTable& kind = table(symbol);
  const size_t k = std::lower_bound(kind.at.begin(), kind.at.end(), from) - kind.at.begin();
  if (k >= kind.at.size() || kind.at[k] >= end) return kNone;
  const std::vector<uint32_t>& depth = kind.minDepth;
  size_t v = kind.leaves + k;
  ++steps_;
  if (depth[v] > maxDepth) {
    // Up until a right sibling holds a node shallow enough, then down to the
    // leftmost such leaf.
    while (true) {
      // An odd v is a right child, with nothing further right under its parent, so the climb goes
      // on; reaching the root means no later node is shallow enough. With depths 5, 3, 4 and limit
      // 3, a start at slot 4 steps to slot 5 and stops there.
      while (v > 1 && (v & 1) != 0) {
        v >>= 1;
        ++steps_;
      }
      if (v <= 1) return kNone;
      ++v;
      if (depth[v] <= maxDepth) break;
    }
    while (v < kind.leaves) {
      v *= 2;
      // When the left child is too deep the right one must qualify, because the minimum of their
      // parent did.
      if (depth[v] > maxDepth) ++v;
      ++steps_;
    }
  }
  const uint32_t at = kind.at[v - kind.leaves];
  // The climb takes no notice of end, so the position found may lie outside the range.
  return at < end ? at : kNone;
}

// A node being matched and its parent, looked up once when first needed; `at`
// is the node's position in the index when it has one.
struct Lookup::Place {
  TSNode node;
  std::optional<TSNode> parent;
  uint32_t at = SyntaxIndex::kNone;
  const SyntaxIndex* index = nullptr;

  // A parent given by the caller is taken as it is. Children are matched with their parent already
  // filled in, which spares them ts_node_parent.
  TSNode Parent() {
    if (!parent) {
      if (at != SyntaxIndex::kNone) {
        const uint32_t up = index->Entries()[at].parent;
        parent = up == SyntaxIndex::kNone ? kNullNode : index->Entries()[up].node;
      } else {
        parent = ts_node_parent(node);
      }
    }
    return *parent;
  }
};

Lookup::Lookup(std::string_view source) : source_(source) {}

// The index stays the caller's and must outlive its use here. After a null one, the next
// NodeLookup builds an index of its own.
void Lookup::UseIndex(SyntaxIndex* index) {
  own_.reset();
  index_ = index;
}

uint32_t Lookup::indexOf(TSNode node) {
  if (ts_node_is_null(node) || node.tree == nullptr) return SyntaxIndex::kNone;
  // The index is built for the tree of the first node asked about and is not rebuilt for another;
  // nodes of other trees get kNone and are matched with the cursor.
  if (index_ == nullptr) {
    own_ = std::make_unique<SyntaxIndex>(node.tree);
    index_ = own_.get();
  }
  return index_->Find(node);
}

size_t Lookup::Work() const { return work_ + (index_ != nullptr ? index_->Steps() : 0); }

Lookup::~Lookup() {
  if (hasCursor_) ts_tree_cursor_delete(&cursor_);
}

// There is one cursor for the whole Lookup, and each request resets it. A caller must be done with
// it before running anything that may ask for it again.
TSTreeCursor* Lookup::cursor(TSNode node) {
  if (hasCursor_) {
    ts_tree_cursor_reset(&cursor_, node);
  } else {
    cursor_ = ts_tree_cursor_new(node);
    hasCursor_ = true;
  }
  return &cursor_;
}

std::string_view Lookup::text(TSNode node) const {
  // Both offsets are cut to the length of the source, so a node that reaches past its end gives a
  // shorter or empty text.
  const size_t start = std::min<size_t>(ts_node_start_byte(node), source_.size());
  const size_t end = std::min<size_t>(ts_node_end_byte(node), source_.size());
  return end > start ? source_.substr(start, end - start) : std::string_view();
}

std::optional<model::LookupResult> Lookup::NodeLookup(TSNode node, const model::RulesetNode& rule,
                                                      std::optional<TSNode> parent) {
  if (ts_node_is_null(node)) return std::nullopt;
  return NodeLookupAt(node, indexOf(node), rule, parent);
}

// The position must come from the index in use, or be kNone to match with the cursor.
std::optional<model::LookupResult> Lookup::NodeLookupAt(TSNode node, uint32_t at,
                                                        const model::RulesetNode& rule,
                                                        std::optional<TSNode> parent) {
  if (ts_node_is_null(node)) return std::nullopt;
  Place place{node, parent, at, index_};
  if (!fits(rule, place)) return std::nullopt;  // the common case: nothing to build
  // Cleared here and not after a match, as a failed apply leaves behind what it had written. Rows
  // are only counted back to zero, which keeps their memory for the next match.
  written_.clear();
  rowsUsed_ = 0;
  if (!apply(rule, place, kNoRow, rule.ReturnArray)) return std::nullopt;
  // Entered in the order the names were first written, as a table written
  // value by value would hold them; the texts stay views.
  model::LookupResult result;
  result.Node = node;
  for (const Written& w : written_) result.Data.emplace(w.name, w.value);
  work_ += written_.size();
  result.ArrayData.resize(rowsUsed_);
  for (size_t r = 0; r < rowsUsed_; ++r) {
    for (const Written& w : rows_[r]) result.ArrayData[r].emplace(w.name, w.value);
    work_ += rows_[r].size();
  }
  return result;
}

bool Lookup::fits(const model::RulesetNode& rule, Place& place) {
  const TSNode node = place.node;
  const bool resolved = ResolvedFor(rule, node);
  // Empty conditions are skipped, so a rule without type, value and name fits any node.
  if (!rule.Type.empty() && !HasKind(node, rule.TypeSymbols, rule.Type, resolved)) return false;
  if (!rule.Value.empty() && !SameText(text(node), rule.Value)) return false;
  if (!rule.Name.empty()) {
    TSNode parent = place.Parent();
    if (ts_node_is_null(parent)) return false;
    TSNode under_field = ChildByField(parent, rule.NameField, rule.Name, resolved);
    // The node must be the first child under that field: where a field holds several children, the
    // later ones do not fit.
    if (ts_node_is_null(under_field) || !ts_node_eq(under_field, node)) return false;
  }
  return true;
}

bool Lookup::lookup(const std::vector<model::RulesetNode>& alternatives, Place place, size_t row,
                    bool inheritedArray) {
  if (ts_node_is_null(place.node)) return false;
  for (const model::RulesetNode& rule : alternatives) {
    if (fits(rule, place)) {
      // The first alternative that fits is final: if its apply fails, the later ones are not
      // tried.
      return apply(rule, place, row, inheritedArray || rule.ReturnArray);
    }
  }
  return false;
}

bool Lookup::apply(const model::RulesetNode& rule, Place& place, size_t row, bool arrayMode) {
  // A rule outside array mode has no row and hands none down.
  size_t ownRow = kNoRow;
  if (arrayMode) {
    // Only the outermost array rule claims a row; rules below it receive that row and write into
    // it. If three children of a rule outside array mode each fit a ReturnArray rule, three rows
    // result.
    if (row == kNoRow) {
      if (rowsUsed_ == rows_.size()) rows_.emplace_back();
      rows_[rowsUsed_].clear();
      row = rowsUsed_++;
    }
    ownRow = row;
  }

  // Fixed values replace earlier ones of the same name, unlike the returned texts outside a row,
  // where the first one stays.
  for (const model::SetReturn& item : rule.Set) {
    if (item.Key.empty() || item.Value.empty()) continue;
    if (ownRow != kNoRow) {
      Set(rows_[ownRow], item.Key, item.Value);
    } else {
      Set(written_, item.Key, item.Value);
    }
  }
  // Runs before the children. Outside a row the outer node's text therefore wins over a deeper one
  // of the same name; inside a row the deeper one replaces it.
  writeReturns(rule, place, ownRow);

  if (rule.Child.empty() && rule.OptionalChild.empty()) return true;

  // The node's named children, kept in scratch_ while the rules below run.
  const size_t begin = scratch_.size();
  // scratch_ serves as a stack shared by nested calls: each appends its children and cuts them off
  // again on whichever return it takes.
  struct Truncate {
    std::vector<Child>& v;
    size_t size;
    ~Truncate() { v.resize(size); }
  } truncate{scratch_, begin};
  listNamedChildren(place);
  const size_t end = scratch_.size();
  // Copies the child out by index, since a nested call may append to scratch_ and move its
  // storage.
  auto childPlace = [&](size_t i) {
    return Place{scratch_[i].node, place.node, scratch_[i].at, index_};
  };

  if (!rule.Child.empty()) {
    const bool childOwnsArray = std::any_of(rule.Child.begin(), rule.Child.end(),
                                            [](const auto& r) { return r.ReturnArray; });
    // Counts matching children, not distinct rules. With two child rules, one matching child fails
    // the rule and two pass. In array mode, or when a child rule has ReturnArray, even zero
    // matches are accepted.
    size_t count = 0;
    for (size_t i = begin; i < end; ++i) {
      if (lookup(rule.Child, childPlace(i), ownRow, arrayMode)) ++count;
    }
    if (count < rule.Child.size() && !arrayMode && !childOwnsArray) return false;
  }

  bool outcome = true;
  if (!rule.OptionalChild.empty()) {
    // With optional rules present, one matching child is enough, but there must be one unless
    // NextSibling decides below.
    outcome = false;
    for (size_t i = begin; i < end; ++i) {
      // Array mode is not passed on: a rule without its own ReturnArray writes to the plain
      // values, one with it joins the row handed down.
      if (lookup(rule.OptionalChild, childPlace(i), ownRow, false)) outcome = true;
    }
  }

  if (!rule.NextSibling.empty()) {
    const Child next = nextNamedSibling(place);
    // This result replaces the outcome of the optional children, though the values they wrote
    // remain. With no named sibling the node is null and the lookup fails.
    return lookup(rule.NextSibling, Place{next.node, place.Parent(), next.at, index_}, ownRow,
                  false);
  }
  return outcome;
}

void Lookup::listNamedChildren(const Place& place) {
  if (place.at != SyntaxIndex::kNone) {
    const auto& entries = index_->Entries();
    const uint32_t end = entries[place.at].end;
    // Jumping to an entry's end steps over its whole subtree. A leaf's end is its own position
    // plus one, so the loop does not run for it.
    for (uint32_t i = place.at + 1; i < end; i = entries[i].end) {
      if (entries[i].named) scratch_.push_back({entries[i].node, i});
    }
    return;
  }
  // The children are copied to scratch_ first because matching them may reset this same cursor.
  TSTreeCursor* c = cursor(place.node);
  if (ts_tree_cursor_goto_first_child(c)) {
    do {
      TSNode child = ts_tree_cursor_current_node(c);
      if (ts_node_is_named(child)) scratch_.push_back({child, SyntaxIndex::kNone});
    } while (ts_tree_cursor_goto_next_sibling(c));
  }
}

TSNode Lookup::findFirst(const Place& place, const model::Return& item, bool resolved, int depth) {
  if (resolved && place.at != SyntaxIndex::kNone && depth >= 0) {
    // The first node of the kinds in pre-order that lies within the depth.
    const SyntaxIndex::Entry& entry = index_->Entries()[place.at];
    // The index stores depths from the root, so the limit is added to the node's own: depth 3 with
    // limit 1 allows up to 4. The sum is taken in 64 bits so that it cannot wrap.
    const uint32_t maxDepth = static_cast<uint32_t>(
        std::min<uint64_t>(uint64_t{entry.depth} + uint64_t(depth), UINT32_MAX - 1));
    uint32_t first = SyntaxIndex::kNone;
    for (TSSymbol symbol : item.KeySymbols) {
      // Each hit shortens the range for the next symbol: after one at 40 the others are searched
      // only before 40, so the earliest of all kinds remains. The range starts at the node, which
      // may itself be the answer.
      const uint32_t end = first == SyntaxIndex::kNone ? entry.end : first;
      const uint32_t at = index_->FirstOfKind(symbol, place.at, end, maxDepth);
      if (at != SyntaxIndex::kNone) first = at;
    }
    return first == SyntaxIndex::kNone ? kNullNode : index_->Entries()[first].node;
  }
  auto has = [&](TSNode n) {
    ++work_;
    return HasKind(n, item.KeySymbols, item.Key, resolved);
  };
  return FindFirst(cursor(place.node), place.node, depth, has);
}

void Lookup::writeReturns(const model::RulesetNode& rule, Place& place, size_t row) {
  if (rule.Return.empty()) return;
  const TSNode node = place.node;
  const bool resolved = ResolvedFor(rule, node);
  // The target of the item before, used by a "deep" or "parent" item that finds nothing: if a
  // field item found N and the next "deep" item misses, N's text is written under the second name
  // too.
  TSNode previous = kNullNode;
  for (const model::Return& item : rule.Return) {
    TSNode target = node;
    if (item.By == "deep" || item.By == "type") {
      // "type" reaches the node itself and its direct children.
      const int depth = item.By == "deep" ? kDeepSearchDepth : 1;
      target = findFirst(place, item, resolved, depth);
      if (ts_node_is_null(target) && item.By == "deep") target = previous;
    } else if (item.By == "field") {
      target = ChildByField(node, item.KeyField, item.Key, resolved);
    } else if (item.By == "parent") {
      TSNode parent = place.Parent();
      target = ChildByField(parent, item.KeyField, item.Key, resolved);
      if (ts_node_is_null(target)) target = previous;
    }
    // A miss is carried on as well, so after a failed "field" or "type" item the next one has
    // nothing to fall back on.
    previous = target;
    if (ts_node_is_null(target)) continue;
    // A row takes the text even when item.Type is set, and a later value replaces an earlier one.
    // Outside a row the first value stays, and item.Type selects the kind name.
    if (row != kNoRow) {
      Set(rows_[row], item.Name, text(target));
    } else if (!Has(written_, item.Name)) {
      written_.push_back(
          {item.Name, item.Type ? std::string_view(ts_node_type(target)) : text(target)});
    }
  }
}

Lookup::Child Lookup::nextNamedSibling(Place& place) {
  TSNode parent = place.Parent();
  if (ts_node_is_null(parent)) return {kNullNode, SyntaxIndex::kNone};
  if (place.at != SyntaxIndex::kNone) {
    const auto& entries = index_->Entries();
    const uint32_t up = entries[place.at].parent;
    // The index is used only if its parent is the one the place carries, which the caller may have
    // supplied; otherwise the cursor walks the children of that parent.
    if (up != SyntaxIndex::kNone && ts_node_eq(entries[up].node, parent)) {
      for (uint32_t i = entries[place.at].end; i < entries[up].end; i = entries[i].end) {
        if (entries[i].named) return {entries[i].node, i};
      }
      return {kNullNode, SyntaxIndex::kNone};
    }
  }
  TSTreeCursor* c = cursor(parent);
  if (!ts_tree_cursor_goto_first_child(c)) return {kNullNode, SyntaxIndex::kNone};
  // Set once the walk has reached the node itself; the first named child after that is the answer.
  bool passed = false;
  do {
    TSNode current = ts_tree_cursor_current_node(c);
    if (passed) {
      if (ts_node_is_named(current)) return {current, SyntaxIndex::kNone};
    } else if (ts_node_eq(current, place.node)) {
      passed = true;
    }
  } while (ts_tree_cursor_goto_next_sibling(c));
  return {kNullNode, SyntaxIndex::kNone};
}

}  // namespace tarvex::parts::analyzer::usecase::languages

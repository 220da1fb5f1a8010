// The analysis tree: CustomNode and its location, description and attribute
// sets. The tree is a directed graph (calls link to declarations in other
// files, recursion closes cycles); links are plain pointers and never own.
// Nodes belong to the run's Arena and live until the command ends.
#pragma once

#include <fmt/format.h>
#include <tree_sitter/api.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "internal/domain/model/uuid.h"

namespace tarvex::model {

struct SchemaNode;  // a diagram node
class KeptNodes;

// The analysis kind of a node; kEmpty on a node fresh from NewCustomNode.
enum class CustomNodeType : uint8_t {
  kEmpty,
  kUnknown,
  kEntity,
  kDeclaration,
  kFunctionDeclaration,
  kVariableDeclaration,
  kClassDeclaration,
  kRoute,
  kRouter,
  kCall,
};
std::string_view ToString(CustomNodeType t);
// The type named by text ("" -> kEmpty); kUnknown for a text that names none.
CustomNodeType ParseCustomNodeType(std::string_view text);

// The diagram kind of a node.
enum class CustomNodeSchemaType : uint8_t {
  kEmpty,
  kProcessNode,
  kDatastoreNode,
  kExternalEntityNode,
  kTrustBoundaryNode,
  kError,
  kUnknown,
};
std::string_view ToString(CustomNodeSchemaType t);
// The schema type named by text ("" -> kEmpty); kUnknown for any other text.
CustomNodeSchemaType ParseCustomNodeSchemaType(std::string_view text);

// A text that lives for the rest of the process (file paths of locations),
// held in one word. Reads as a std::string_view.
class InternedText {
 public:
  InternedText() = default;
  std::string_view view() const { return text_ != nullptr ? std::string_view(*text_) : ""; }
  operator std::string_view() const { return view(); }  // NOLINT: reads as the text

  bool empty() const { return view().empty(); }
  size_t size() const { return view().size(); }
  const char* data() const { return view().data(); }
  std::string_view substr(size_t from, size_t count = std::string_view::npos) const {
    return view().substr(from, count);
  }

  friend bool operator==(const InternedText& a, std::string_view b) { return a.view() == b; }
  friend bool operator==(const InternedText& a, const char* b) { return a.view() == b; }
  friend bool operator==(const InternedText& a, const InternedText& b) {
    return a.view() == b.view();
  }
  friend auto operator<=>(const InternedText& a, const InternedText& b) {
    return a.view() <=> b.view();
  }
  friend std::ostream& operator<<(std::ostream& out, const InternedText& text) {
    return out << text.view();
  }

 private:
  friend InternedText Intern(std::string_view text);
  explicit InternedText(const std::string* t) : text_(t) {}
  const std::string* text_ = nullptr;
};
// Interns a text; takes a lock, so intern once per file, not once per node.
InternedText Intern(std::string_view text);

// Where a node stands in its source file. Never changed after it is made; may
// be shared by several nodes. An empty Path means no place in a source file.
struct Location {
  uint32_t Line = 0;
  uint32_t Symbol = 0;  // the column
  InternedText Path;
};
const Location* NewLocation(uint32_t line, uint32_t symbol, InternedText path = {});

// Free text, one item per line. Holds either a text of its own or a line
// that outlives it and that many nodes share (see AddShared).
class Description {
 public:
  Description() = default;
  Description(const Description& other) { *this = other; }
  Description& operator=(const Description& other);
  ~Description() { release(); }

  const std::string& Text() const;
  // Appends the text and a line feed unless the text already holds it. A long
  // description keeps an index of its substrings, so that the test costs
  // time in the added text only.
  void Add(std::string_view text);
  // Same as Add(line minus its final line feed) for a line prepared once and
  // shared by many nodes (the file's "filepath: ..." line); no copy is made
  // while the description holds nothing else. The line must outlive the
  // description (keep it in the run's arena).
  void AddShared(const std::string* line_with_newline);

 private:
  friend class KeptNodes;
  static constexpr uintptr_t kOwned = 1;  // the low bit: the text is this description's
  struct Own;                             // an own text and, once long, its index
  Own* own() const { return reinterpret_cast<Own*>(text_ & ~kOwned); }
  const std::string* text() const;
  void release();

  uintptr_t text_ = 0;
};

// A set of attribute names that several nodes may share: an insertion through
// one handle (or a copy of it) shows on every node holding the same set.
// Allocated in the run's arena when first written or shared; lives as long as
// the nodes.
class AttributeSet {
 public:
  using Set = std::set<std::string, std::less<>>;

  void Insert(std::string_view name);
  void Erase(std::string_view name);
  bool Contains(std::string_view name) const;
  bool Empty() const { return !set_ || set_->empty(); }
  size_t Size() const { return set_ ? set_->size() : 0; }
  Set::const_iterator begin() const;
  Set::const_iterator end() const;
  std::vector<std::string> Items() const;
  // A handle to the same set, allocating it first when needed.
  AttributeSet Share();
  bool SharesWith(const AttributeSet& other) const { return set_ && set_ == other.set_; }

 private:
  friend class KeptNodes;
  Set* set_ = nullptr;
};

struct CustomNode;

// A text that most nodes leave empty (a name, an edge label), kept out of the
// node: one word until the first non-empty write. Reads as a std::string.
class NodeText {
 public:
  NodeText() = default;
  NodeText(const NodeText& other)
      : value_(other.empty() ? nullptr : new std::string(other.Get())) {}
  NodeText& operator=(const NodeText& other) {
    if (this != &other) *this = std::string_view(other.Get());
    return *this;
  }
  NodeText& operator=(std::string_view text) {
    if (value_ == nullptr) {
      if (!text.empty()) value_ = new std::string(text);
    } else {
      value_->assign(text);
    }
    return *this;
  }
  NodeText& operator=(const std::string& text) { return *this = std::string_view(text); }
  NodeText& operator=(const char* text) { return *this = std::string_view(text); }
  ~NodeText() { delete value_; }

  const std::string& Get() const { return value_ ? *value_ : Empty(); }
  operator const std::string&() const { return Get(); }  // NOLINT: reads as the text
  operator std::string_view() const { return Get(); }    // NOLINT: reads as the text

  bool empty() const { return value_ == nullptr || value_->empty(); }
  size_t size() const { return Get().size(); }
  const char* c_str() const { return Get().c_str(); }
  size_t find(std::string_view text, size_t from = 0) const { return Get().find(text, from); }
  void clear() {
    if (value_) value_->clear();
  }
  NodeText& operator+=(std::string_view text) {
    if (!text.empty()) *this = Get() + std::string(text);
    return *this;
  }

  friend bool operator==(const NodeText& a, const NodeText& b) { return a.Get() == b.Get(); }
  friend bool operator==(const NodeText& a, std::string_view b) { return a.Get() == b; }
  friend bool operator==(const NodeText& a, const std::string& b) { return a.Get() == b; }
  friend bool operator==(const NodeText& a, const char* b) { return a.Get() == b; }
  friend auto operator<=>(const NodeText& a, const NodeText& b) { return a.Get() <=> b.Get(); }
  friend std::string operator+(const NodeText& a, std::string_view b) {
    return a.Get() + std::string(b);
  }
  friend std::string operator+(std::string_view a, const NodeText& b) {
    return std::string(a) + b.Get();
  }
  friend std::string operator+(const std::string& a, const NodeText& b) { return a + b.Get(); }
  friend std::string operator+(const char* a, const NodeText& b) { return a + b.Get(); }
  friend std::ostream& operator<<(std::ostream& out, const NodeText& text) {
    return out << text.Get();
  }

 private:
  static const std::string& Empty() {
    static const std::string empty;
    return empty;
  }
  std::string* value_ = nullptr;
};

// The children of a node: an ordered list of links whose slots may be
// emptied. The usual single child lies in place; longer lists live in the
// run's arena (a list that outgrows its room moves to a larger array there).
class ChildList {
 public:
  using value_type = CustomNode*;
  using size_type = size_t;
  using iterator = CustomNode**;
  using const_iterator = CustomNode* const*;
  using reverse_iterator = std::reverse_iterator<iterator>;
  using const_reverse_iterator = std::reverse_iterator<const_iterator>;

  ChildList() = default;
  ChildList(const ChildList& other) { *this = other; }
  ChildList& operator=(const ChildList& other);

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  size_t capacity() const { return capacity_; }
  CustomNode*& operator[](size_t i) { return data()[i]; }
  CustomNode* operator[](size_t i) const { return data()[i]; }
  CustomNode*& at(size_t i);
  CustomNode* at(size_t i) const;
  CustomNode*& front() { return data()[0]; }
  CustomNode* front() const { return data()[0]; }
  CustomNode*& back() { return data()[size_ - 1]; }
  CustomNode* back() const { return data()[size_ - 1]; }
  iterator begin() { return data(); }
  iterator end() { return data() + size_; }
  const_iterator begin() const { return data(); }
  const_iterator end() const { return data() + size_; }
  reverse_iterator rbegin() { return reverse_iterator(end()); }
  reverse_iterator rend() { return reverse_iterator(begin()); }
  const_reverse_iterator rbegin() const { return const_reverse_iterator(end()); }
  const_reverse_iterator rend() const { return const_reverse_iterator(begin()); }

  void push_back(CustomNode* node);
  void clear() { size_ = 0; }
  // Room for n children without moving.
  void reserve(size_t n);

  friend bool operator==(const ChildList& a, const std::vector<CustomNode*>& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
  }
  friend bool operator==(const ChildList& a, const ChildList& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
  }

 private:
  CustomNode** data() { return capacity_ > 1 ? many_ : &one_; }
  CustomNode* const* data() const { return capacity_ > 1 ? many_ : &one_; }

  union {
    CustomNode* one_ = nullptr;
    CustomNode** many_;
  };
  uint32_t size_ = 0;
  uint32_t capacity_ = 1;
};

// The known parents of a node, in the order recorded. Held in one word: the
// usual single parent in place, longer lists in the run's arena.
class ParentList {
 public:
  using value_type = CustomNode*;
  using size_type = size_t;
  using const_iterator = CustomNode* const*;
  using iterator = const_iterator;

  ParentList() = default;
  ParentList(const ParentList& other) { *this = other; }
  ParentList& operator=(const ParentList& other);

  void push_back(CustomNode* node);
  void clear();
  size_t size() const { return many() ? block()->size : (one_ != nullptr ? 1 : 0); }
  bool empty() const { return size() == 0; }
  CustomNode* operator[](size_t i) const { return begin()[i]; }
  const_iterator begin() const { return many() ? block()->items() : &one_; }
  const_iterator end() const { return begin() + size(); }

  friend bool operator==(const ParentList& a, const std::vector<CustomNode*>& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
  }
  friend bool operator==(const ParentList& a, const ParentList& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
  }

 private:
  // A list of two or more: the counts, then `capacity` links.
  struct Block {
    uint32_t size;
    uint32_t capacity;
    CustomNode** items() { return reinterpret_cast<CustomNode**>(this + 1); }
  };
  static constexpr uintptr_t kMany = 1;  // the low bit: one_ points to a Block
  bool many() const { return (reinterpret_cast<uintptr_t>(one_) & kMany) != 0; }
  Block* block() const {
    return reinterpret_cast<Block*>(reinterpret_cast<uintptr_t>(one_) & ~kMany);
  }
  static Block* NewBlock(uint32_t capacity);

  CustomNode* one_ = nullptr;
};

struct CustomNode {
  TSNode Node{};  // null (ts_node_is_null) when the node stands for no syntax node
  CustomNode* Parent = nullptr;
  ChildList Child;  // a slot may be empty (nullptr)
  ParentList KnownParents;
  CustomNodeSchemaType SchemaType = CustomNodeSchemaType::kUnknown;
  CustomNodeType Type = CustomNodeType::kEmpty;
  bool Checked = false;
  model::Description Description;
  const model::Location* Location = nullptr;
  NodeText Name;
  CustomNode* TrustBoundaryNode = nullptr;

  CustomNode() = default;
  CustomNode(const CustomNode&) = delete;
  CustomNode& operator=(const CustomNode&) = delete;

  bool HasNode() const { return !ts_node_is_null(Node); }

  // The fields below are set on few nodes and live out of the node until
  // first needed; reading one that was never set gives its empty value.

  // The random version-4 identifier, drawn when first read (reading it from
  // several threads at once is safe).
  const UUID& Id() const;
  std::string IdString() const { return Id().String(); }
  // Takes another node's identifier.
  void SetId(const UUID& id);
  // The diagram node that presents this node, if any.
  model::SchemaNode* SchemaNode() const;
  void SetSchemaNode(model::SchemaNode* node);
  // Attribute names shown on the diagram node (AddAttributes inserts).
  const AttributeSet& SchemaAttributes() const;
  // Names of data-model fields that an entity operation touches
  // (AddSmartAttributes inserts).
  const AttributeSet& SmartSchemaAttributes() const;
  // Shares both attribute sets of the other node, so that an insertion
  // through either node shows on both.
  void ShareAttributeSets(CustomNode* other);
  // Attribute names that belong to the edge leading to this node.
  const std::vector<std::string>& SchemaEdgeAttributes() const;
  void AddSchemaEdgeAttribute(std::string_view name);
  void SetSchemaEdgeAttributes(std::vector<std::string> names);
  // The label of the edge leading to this node; empty for none.
  const std::string& SchemaEdgeName() const;
  void SetSchemaEdgeName(std::string_view name);

  // Appends the child; the child's Parent is not touched.
  void AddChild(CustomNode* child);
  // Sets Parent and appends it to KnownParents.
  void AddParent(CustomNode* parent);
  void AddAttributes(std::initializer_list<std::string_view> names);
  void AddAttributes(const std::vector<std::string>& names);
  // Takes the names out of the schema attributes (and so out of every node
  // sharing them).
  void RemoveAttributes(const std::vector<std::string>& names);
  void AddSmartAttributes(std::initializer_list<std::string_view> names);
  void AddSmartAttributes(const std::vector<std::string>& names);
  // Whether a slot of Child holds exactly that node.
  bool HasChild(const CustomNode* node) const;
  // Empties every slot holding the node; the list keeps its length.
  void RemoveChild(const CustomNode* node);
  // Empties the node's slots here and, through named children only, below;
  // does nothing when this node's Name is empty. Ends on cycles.
  void RecursiveRemoveChild(const CustomNode* node);
  // Name and SchemaEdgeName empty, Type and SchemaType "unknown".
  void Reset();

 private:
  friend class KeptNodes;
  struct Rare;
  const Rare* peekRare() const { return rare_.load(std::memory_order_acquire); }
  Rare& rare() const;  // made on first use
  template <typename Names>
  void insertAll(AttributeSet Rare::*set, const Names& names);

  mutable std::atomic<Rare*> rare_{nullptr};  // in the run's arena
};

// A node for the syntax node (or for none: pass a null TSNode), SchemaType
// "unknown", empty Type; Location holds the 0-based start point with an empty
// path, or is absent without a syntax node.
CustomNode* NewCustomNode(TSNode node);
CustomNode* NewCustomNode();
// A node for the syntax node placed at the location given (the language
// analyser places each node as it makes it; no 0-based record is made).
CustomNode* NewCustomNode(TSNode node, const Location* location);
// The same, for a caller that knows how many named children the syntax node
// has (room for that many is kept in Child).
CustomNode* NewCustomNode(TSNode node, const Location* location, uint32_t namedChildren);
// A synthetic process node named name, Type "unknown", at line 0, column 0.
CustomNode* NewEmptyCustomNode(std::string_view name);
// A new node copying Name, Node, Description, Type, SchemaType and
// SchemaEdgeName, sharing Location and both attribute sets with the original.
CustomNode* CopyCustomNode(CustomNode* node);

// Copies, into the current arena, the nodes listed and every node that their
// Parent and KnownParents links reach: what a climb from them can meet. The
// copies link to copies; a child that is not copied leaves its parent's
// Child list (and so do empty slots). Attribute sets shared between copied
// nodes stay shared; locations, descriptions and names are copied, syntax
// nodes are not. For an analysis whose other nodes nothing reads any more,
// before the arena that holds them goes.
class KeptNodes {
 public:
  explicit KeptNodes(const std::vector<CustomNode*>& keep);
  // The copy of a node; null for a node not copied (and for null).
  CustomNode* operator[](const CustomNode* node) const;
  size_t size() const { return copies_.size(); }

 private:
  std::unordered_map<const CustomNode*, CustomNode*> copies_;
};

}  // namespace tarvex::model

template <>
struct fmt::formatter<tarvex::model::InternedText> : fmt::formatter<std::string_view> {
  auto format(const tarvex::model::InternedText& text, format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(text.view(), ctx);
  }
};

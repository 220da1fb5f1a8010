/*
 * Implements the nodes of the analysis graph and the compact parts they are built from:
 * descriptions, attribute sets, and child and parent lists. Most storage comes from the thread's
 * current Arena, so links are plain pointers and outgrown arrays are left behind instead of freed.
 * Seldom-needed fields sit in a Rare record that is made on the first write or the first request
 * for the id, while other getters answer from shared empty values. KeptNodes copies chosen nodes
 * and everything above them into the current arena, so the copies do not point back to the source
 * nodes.
 */
#include "internal/domain/model/custom_node.h"

#include <algorithm>
#include <stdexcept>
#include <unordered_set>

#include "internal/domain/model/arena.h"
#include "tools/mutex.h"
#include "tools/substring_index.h"

namespace tarvex::model {

namespace {
struct TypeName {
  CustomNodeType type;
  std::string_view name;
};
// Both directions of the conversion scan this table. A value missing here prints as "unknown", and
// a text missing here parses as kUnknown.
constexpr TypeName kTypeNames[] = {
    {CustomNodeType::kEmpty, ""},
    {CustomNodeType::kUnknown, "unknown"},
    {CustomNodeType::kEntity, "Entity"},
    {CustomNodeType::kDeclaration, "Declaration"},
    {CustomNodeType::kFunctionDeclaration, "FunctionDeclaration"},
    {CustomNodeType::kVariableDeclaration, "VariableDeclaration"},
    {CustomNodeType::kClassDeclaration, "ClassDeclaration"},
    {CustomNodeType::kRoute, "Route"},
    {CustomNodeType::kRouter, "Router"},
    {CustomNodeType::kCall, "Call"},
};
struct SchemaTypeName {
  CustomNodeSchemaType type;
  std::string_view name;
};
constexpr SchemaTypeName kSchemaTypeNames[] = {
    {CustomNodeSchemaType::kEmpty, ""},
    {CustomNodeSchemaType::kProcessNode, "processNode"},
    {CustomNodeSchemaType::kDatastoreNode, "datastoreNode"},
    {CustomNodeSchemaType::kExternalEntityNode, "externalEntityNode"},
    {CustomNodeSchemaType::kTrustBoundaryNode, "trustBoundaryNode"},
    {CustomNodeSchemaType::kError, "error"},
    {CustomNodeSchemaType::kUnknown, "unknown"},
};

// begin() and end() of an AttributeSet without a set must give iterators of one and the same
// container, so both take them from here.
const AttributeSet::Set& EmptySet() {
  static const AttributeSet::Set empty;
  return empty;
}
}  // namespace

std::string_view ToString(CustomNodeType t) {
  for (const auto& e : kTypeNames) {
    if (e.type == t) return e.name;
  }
  return "unknown";
}

CustomNodeType ParseCustomNodeType(std::string_view text) {
  for (const auto& e : kTypeNames) {
    if (e.name == text) return e.type;
  }
  return CustomNodeType::kUnknown;
}

std::string_view ToString(CustomNodeSchemaType t) {
  for (const auto& e : kSchemaTypeNames) {
    if (e.type == t) return e.name;
  }
  return "unknown";
}

CustomNodeSchemaType ParseCustomNodeSchemaType(std::string_view text) {
  for (const auto& e : kSchemaTypeNames) {
    if (e.name == text) return e.type;
  }
  return CustomNodeSchemaType::kUnknown;
}

// Gives equal texts one stored string. The pool is not freed, and an unordered_set keeps its
// elements in place when it rehashes, so the pointer handed out stays valid until the process
// ends.
InternedText Intern(std::string_view text) {
  static tools::Mutex mu;
  static auto* pool PT_GUARDED_BY(mu) = new std::unordered_set<std::string>();
  if (text.empty()) return InternedText();
  tools::MutexLock lock(mu);
  auto it = pool->emplace(text).first;
  return InternedText(&*it);
}

const Location* NewLocation(uint32_t line, uint32_t symbol, InternedText path) {
  return Arena::Current().New<Location>(Location{line, symbol, path});
}

// --- Description -------------------------------------------------------------

namespace {
// From this length on a description searches its index rather than its text:
// below it a search costs little, above it a text read at each addition would
// make many additions cost the square of their number.
constexpr size_t kIndexFrom = size_t{16} * 1024;
}  // namespace

// The text of a description that no longer just points to a shared line. The description holds its
// address with the kOwned mark in text_.
struct Description::Own {
  std::string text;
  std::unique_ptr<tools::SubstringIndex> index;  // from kIndexFrom bytes on
};

// Owned text is copied, so later additions to one description do not show in the other; a shared
// line is copied as a pointer only.
Description& Description::operator=(const Description& other) {
  if (this == &other) return *this;
  release();
  if ((other.text_ & kOwned) != 0) {
    // The copy starts without an index, even for a long text. Its next Add searches the text
    // itself and then builds the index.
    text_ = reinterpret_cast<uintptr_t>(new Own{other.own()->text, nullptr}) | kOwned;
  } else {
    text_ = other.text_;
  }
  return *this;
}

const std::string* Description::text() const {
  if ((text_ & kOwned) != 0) return &own()->text;
  return reinterpret_cast<const std::string*>(text_);
}

void Description::release() {
  if ((text_ & kOwned) != 0) delete own();
  text_ = 0;
}

const std::string& Description::Text() const {
  static const std::string empty;
  return text_ != 0 ? *text() : empty;
}

// Appends a line unless the description already contains it anywhere, even inside a longer line:
// after "reads the file", adding "file" changes nothing.
void Description::Add(std::string_view text) {
  Own* mine = (text_ & kOwned) != 0 ? own() : nullptr;
  if (mine != nullptr && mine->index != nullptr) {
    if (mine->index->Contains(text)) return;
  } else if (Text().find(text) != std::string::npos) {
    return;
  }
  if (mine == nullptr) {
    // The text is copied out before release() clears text_. Here text_ is either zero or a shared
    // line, so release() deletes nothing.
    mine = new Own{Text(), nullptr};
    release();
    text_ = reinterpret_cast<uintptr_t>(mine) | kOwned;
  }
  // Marks where the new line starts, so that an existing index is fed only the added bytes.
  const size_t from = mine->text.size();
  mine->text.append(text);
  mine->text.push_back('\n');
  if (mine->index != nullptr) {
    mine->index->Append(std::string_view(mine->text).substr(from));
  } else if (mine->text.size() >= kIndexFrom) {
    // The text has just reached 16384 bytes: index all of it once, and only the additions from
    // here on.
    mine->index = std::make_unique<tools::SubstringIndex>();
    mine->index->Append(mine->text);
  }
}

// Takes the first line as a bare pointer, without a copy, so the string must outlive this
// description and any description assigned from it while it is still shared.
void Description::AddShared(const std::string* line) {
  if (line == nullptr) return;
  std::string_view item(*line);
  // Add puts a newline after each line itself, so the one that the shared line carries is taken
  // off for it.
  if (!item.empty() && item.back() == '\n') item.remove_suffix(1);
  if (Text().empty()) {
    if (item.empty()) return;
    release();
    text_ = reinterpret_cast<uintptr_t>(line);
    return;
  }
  Add(item);
}

// --- AttributeSet --------------------------------------------------------------

void AttributeSet::Insert(std::string_view name) {
  // The set is made at the first insertion, so a node without attributes costs no set.
  if (!set_) set_ = Arena::Current().New<Set>();
  if (set_->find(name) == set_->end()) set_->emplace(name);
}

void AttributeSet::Erase(std::string_view name) {
  if (!set_) return;
  if (auto it = set_->find(name); it != set_->end()) set_->erase(it);
}

bool AttributeSet::Contains(std::string_view name) const {
  return set_ && set_->find(name) != set_->end();
}

AttributeSet::Set::const_iterator AttributeSet::begin() const {
  return set_ ? set_->cbegin() : EmptySet().cbegin();
}

AttributeSet::Set::const_iterator AttributeSet::end() const {
  return set_ ? set_->cend() : EmptySet().cend();
}

std::vector<std::string> AttributeSet::Items() const { return {begin(), end()}; }

// Makes the set even when there is nothing in it yet. Two handles that are both without a set
// would each make their own at the first insertion and then drift apart.
AttributeSet AttributeSet::Share() {
  if (!set_) set_ = Arena::Current().New<Set>();
  return *this;
}

// --- ChildList -----------------------------------------------------------------

namespace {
CustomNode** NewLinkArray(size_t count) {
  auto* links = static_cast<CustomNode**>(
      Arena::Current().AllocatePlain(count * sizeof(CustomNode*), alignof(CustomNode*)));
  // Arena memory comes uninitialised, and a null link is what readers take for no child.
  std::fill(links, links + count, nullptr);
  return links;
}
}  // namespace

ChildList& ChildList::operator=(const ChildList& other) {
  if (this == &other) return *this;
  // The check above matters here: assigning a list to itself would otherwise clear the entries
  // before they are copied.
  clear();
  reserve(other.size());
  for (CustomNode* node : other) push_back(node);
  return *this;
}

CustomNode*& ChildList::at(size_t i) {
  if (i >= size_) throw std::out_of_range("child index out of range");
  return data()[i];
}

CustomNode* ChildList::at(size_t i) const {
  if (i >= size_) throw std::out_of_range("child index out of range");
  return data()[i];
}

void ChildList::reserve(size_t n) {
  if (n <= capacity_) return;
  // Sizes are kept in 32 bits, so a larger count is refused before the cast below could cut it
  // short.
  if (n > UINT32_MAX) throw std::length_error("too many children");
  CustomNode** grown = NewLinkArray(n);
  // begin() and end() still refer to the old storage here, so the copy must come before many_
  // changes.
  std::copy(begin(), end(), grown);
  many_ = grown;  // the old array, if any, stays in the arena unused
  capacity_ = static_cast<uint32_t>(n);
}

void ChildList::push_back(CustomNode* node) {
  // Doubling in size_t keeps the product from wrapping in 32 bits, so reserve sees the true size
  // and can throw.
  if (size_ == capacity_) reserve(size_t{capacity_} * 2);
  data()[size_++] = node;
}

// --- ParentList ----------------------------------------------------------------

ParentList::Block* ParentList::NewBlock(uint32_t capacity) {
  // One allocation holds the header and the links after it. It is plain arena memory, so no
  // destructor runs for it and the fields are set by hand.
  const size_t bytes = sizeof(Block) + size_t{capacity} * sizeof(CustomNode*);
  auto* b = static_cast<Block*>(Arena::Current().AllocatePlain(bytes, alignof(CustomNode*)));
  b->size = 0;
  b->capacity = capacity;
  return b;
}

ParentList& ParentList::operator=(const ParentList& other) {
  if (this == &other) return *this;
  // Entries are pushed one by one into this list's own storage; copying the marked pointer would
  // make both lists write to one block.
  clear();
  for (CustomNode* node : other) push_back(node);
  return *this;
}

void ParentList::clear() {
  if (many()) {
    block()->size = 0;  // the block stays for later entries
  } else {
    one_ = nullptr;
  }
}

// The first parent is stored in one_ itself. The second one makes a block of 4 that takes both,
// and the fifth moves them to a block of 8, leaving the old block in the arena.
void ParentList::push_back(CustomNode* node) {
  if (!many()) {
    // A single entry lies in place, unless it is null (which reads as none).
    if (one_ == nullptr && node != nullptr) {
      one_ = node;
      return;
    }
    Block* b = NewBlock(4);
    if (one_ != nullptr) b->items()[b->size++] = one_;
    // The kMany mark in the address is how many() tells a block from a single parent, so each
    // change of block has to set it again.
    one_ = reinterpret_cast<CustomNode*>(reinterpret_cast<uintptr_t>(b) | kMany);
  }
  Block* b = block();
  if (b->size == b->capacity) {
    Block* grown = NewBlock(b->capacity * 2);
    std::copy(b->items(), b->items() + b->size, grown->items());
    grown->size = b->size;
    b = grown;
    one_ = reinterpret_cast<CustomNode*>(reinterpret_cast<uintptr_t>(b) | kMany);
  }
  b->items()[b->size++] = node;
}

// --- CustomNode ----------------------------------------------------------------

struct CustomNode::Rare {
  // The id is made together with the record, so a node gets one only when something needs the
  // record.
  UUID Id = NewUUID();
  model::SchemaNode* SchemaNode = nullptr;
  AttributeSet SchemaAttributes;
  AttributeSet SmartSchemaAttributes;
  std::vector<std::string> SchemaEdgeAttributes;
  std::string SchemaEdgeName;
};

// Returns the node's record and makes it if there is none. Threads may race here; they all end up
// with the same record, and so with the same id.
CustomNode::Rare& CustomNode::rare() const {
  Rare* current = rare_.load(std::memory_order_acquire);
  if (current != nullptr) return *current;
  Rare* made = Arena::Current().New<Rare>();
  // Another thread may have made one meanwhile: the first one stays.
  if (rare_.compare_exchange_strong(current, made, std::memory_order_acq_rel)) return *made;
  // The failed exchange has loaded the winner's record into current. The one made here stays
  // unused in the arena.
  return *current;
}

const UUID& CustomNode::Id() const { return rare().Id; }

void CustomNode::SetId(const UUID& id) { rare().Id = id; }

// Getters look with peekRare(), so reading a node does not make a record for it.
model::SchemaNode* CustomNode::SchemaNode() const {
  const Rare* r = peekRare();
  return r != nullptr ? r->SchemaNode : nullptr;
}

void CustomNode::SetSchemaNode(model::SchemaNode* node) {
  // Null on a node without a record is what the getter answers already, so no record is made; an
  // existing record must still be overwritten. The edge setters below follow the same rule.
  if (node != nullptr || peekRare() != nullptr) rare().SchemaNode = node;
}

namespace {
const AttributeSet kNoAttributes;
}

const AttributeSet& CustomNode::SchemaAttributes() const {
  const Rare* r = peekRare();
  return r != nullptr ? r->SchemaAttributes : kNoAttributes;
}

const AttributeSet& CustomNode::SmartSchemaAttributes() const {
  const Rare* r = peekRare();
  return r != nullptr ? r->SmartSchemaAttributes : kNoAttributes;
}

// Afterwards both nodes use the same two sets: an attribute added to or removed from one shows on
// the other. Both nodes get a record for this.
void CustomNode::ShareAttributeSets(CustomNode* other) {
  Rare& from = other->rare();
  Rare& to = rare();
  to.SchemaAttributes = from.SchemaAttributes.Share();
  to.SmartSchemaAttributes = from.SmartSchemaAttributes.Share();
}

const std::vector<std::string>& CustomNode::SchemaEdgeAttributes() const {
  static const std::vector<std::string> none;
  const Rare* r = peekRare();
  return r != nullptr ? r->SchemaEdgeAttributes : none;
}

void CustomNode::AddSchemaEdgeAttribute(std::string_view name) {
  rare().SchemaEdgeAttributes.emplace_back(name);
}

void CustomNode::SetSchemaEdgeAttributes(std::vector<std::string> names) {
  if (!names.empty() || peekRare() != nullptr) rare().SchemaEdgeAttributes = std::move(names);
}

const std::string& CustomNode::SchemaEdgeName() const {
  static const std::string none;
  const Rare* r = peekRare();
  return r != nullptr ? r->SchemaEdgeName : none;
}

void CustomNode::SetSchemaEdgeName(std::string_view name) {
  if (!name.empty() || peekRare() != nullptr) rare().SchemaEdgeName = name;
}

void CustomNode::AddChild(CustomNode* child) { Child.push_back(child); }

// Parent is the parent added last, while KnownParents keeps each one in order, repeats included.
void CustomNode::AddParent(CustomNode* parent) {
  Parent = parent;
  KnownParents.push_back(parent);
}

template <typename Names>
void CustomNode::insertAll(AttributeSet Rare::*set, const Names& names) {
  if (std::empty(names)) return;  // no record made for nothing
  // The set is picked by member pointer, so one body serves both the plain and the smart
  // attributes.
  AttributeSet& into = rare().*set;
  for (const auto& n : names) into.Insert(n);
}

void CustomNode::AddAttributes(std::initializer_list<std::string_view> names) {
  insertAll(&Rare::SchemaAttributes, names);
}
void CustomNode::AddAttributes(const std::vector<std::string>& names) {
  insertAll(&Rare::SchemaAttributes, names);
}
void CustomNode::RemoveAttributes(const std::vector<std::string>& names) {
  if (peekRare() == nullptr) return;
  // If the set is shared through ShareAttributeSets, the name disappears from the other node as
  // well.
  for (const std::string& name : names) rare().SchemaAttributes.Erase(name);
}
void CustomNode::AddSmartAttributes(std::initializer_list<std::string_view> names) {
  insertAll(&Rare::SmartSchemaAttributes, names);
}
void CustomNode::AddSmartAttributes(const std::vector<std::string>& names) {
  insertAll(&Rare::SmartSchemaAttributes, names);
}

bool CustomNode::HasChild(const CustomNode* node) const {
  // Removed children leave null slots behind, so without this check a null argument could be found
  // as a child.
  if (node == nullptr) return false;
  return std::find(Child.begin(), Child.end(), node) != Child.end();
}

void CustomNode::RemoveChild(const CustomNode* node) {
  if (node == nullptr) return;
  for (CustomNode*& slot : Child) {
    // The slot is emptied, not closed up: size and positions of the other children stay the same,
    // and loops over Child have to skip nulls.
    if (slot == node) slot = nullptr;
  }
}

void CustomNode::RecursiveRemoveChild(const CustomNode* node) {
  // Depth-first over named nodes with an explicit stack, each node once.
  std::unordered_set<CustomNode*> seen;
  // A node on the path and the position of its next child to visit.
  struct Frame {
    CustomNode* n;
    size_t next;
  };
  std::vector<Frame> stack;
  // Nodes without a name are not entered, and that includes the starting node.
  if (Name.empty()) return;
  seen.insert(this);
  stack.push_back({this, 0});
  while (!stack.empty()) {
    Frame& f = stack.back();
    if (f.next >= f.n->Child.size()) {
      stack.pop_back();
      continue;
    }
    // The position moves on before the child is entered, so the walk resumes with the next sibling
    // when it comes back to this frame.
    CustomNode*& slot = f.n->Child[f.next++];
    if (slot == nullptr) continue;
    // This test comes before the name and seen checks, so each link to the node from a visited
    // parent is cleared, even if the node has no name.
    if (slot == node) {
      slot = nullptr;
      continue;
    }
    CustomNode* child = slot;
    if (child->Name.empty() || !seen.insert(child).second) continue;
    // The push may move the frames and leave f dangling, so f must not be used after it.
    stack.push_back({child, 0});
  }
}

// Clears only the name, the edge name and both types; links, description, attributes and id stay.
void CustomNode::Reset() {
  Name.clear();
  SetSchemaEdgeName("");
  Type = CustomNodeType::kUnknown;
  SchemaType = CustomNodeSchemaType::kUnknown;
}

CustomNode* NewCustomNode(TSNode node, const Location* location, uint32_t namedChildren) {
  CustomNode* n = Arena::Current().New<CustomNode>();
  n->Node = node;
  n->Location = location;
  // Making room for the expected children at once avoids outgrown link arrays, which would stay in
  // the arena.
  if (namedChildren > 0) n->Child.reserve(namedChildren);
  return n;
}

CustomNode* NewCustomNode(TSNode node, const Location* location) {
  const uint32_t named = ts_node_is_null(node) ? 0 : ts_node_named_child_count(node);
  return NewCustomNode(node, location, named);
}

CustomNode* NewCustomNode(TSNode node) {
  // A null syntax node has no position, so the location stays null, unlike the 0, 0 location of
  // NewEmptyCustomNode.
  if (ts_node_is_null(node)) return NewCustomNode(node, nullptr);
  TSPoint p = ts_node_start_point(node);
  return NewCustomNode(node, NewLocation(p.row, p.column));
}

CustomNode* NewCustomNode() { return NewCustomNode(TSNode{}); }

CustomNode* NewEmptyCustomNode(std::string_view name) {
  CustomNode* n = Arena::Current().New<CustomNode>();
  n->Name = name;
  n->Type = CustomNodeType::kUnknown;
  n->SchemaType = CustomNodeSchemaType::kProcessNode;
  n->Location = NewLocation(0, 0);
  return n;
}

// The copy starts without parents, children, edge attributes or schema node and has an id of its
// own. Its attribute sets are shared with the source, so later changes to them show on both.
CustomNode* CopyCustomNode(CustomNode* node) {
  CustomNode* n = Arena::Current().New<CustomNode>();
  n->Name = node->Name;
  n->Node = node->Node;
  n->Description = node->Description;
  n->Type = node->Type;
  n->SchemaType = node->SchemaType;
  n->SetSchemaEdgeName(node->SchemaEdgeName());
  n->Location = node->Location;
  n->ShareAttributeSets(node);
  return n;
}

namespace {

// Copies what the kept nodes refer to once each: locations, shared
// description lines, attribute sets.
class SharedCopies {
 public:
  const Location* location(const Location* from) {
    if (from == nullptr) return nullptr;
    // The null placeholder is inserted first, so a single lookup both finds an earlier copy and
    // reserves the place for a new one.
    auto [it, fresh] = locations_.try_emplace(from, nullptr);
    if (fresh) it->second = NewLocation(from->Line, from->Symbol, from->Path);
    return it->second;
  }
  const std::string* line(const std::string* from) {
    auto [it, fresh] = lines_.try_emplace(from, nullptr);
    if (fresh) it->second = Arena::Current().New<std::string>(*from);
    return it->second;
  }

 private:
  std::unordered_map<const Location*, const Location*> locations_;
  std::unordered_map<const std::string*, const std::string*> lines_;
};

}  // namespace

// Copies the given nodes and all their ancestors in three passes: climb to collect them, make an
// empty copy of each, then fill the copies in. Syntax nodes and schema nodes are not carried over.
KeptNodes::KeptNodes(const std::vector<CustomNode*>& keep) {
  // The nodes a climb can meet.
  std::vector<const CustomNode*> order;
  std::vector<const CustomNode*> stack(keep.begin(), keep.end());
  while (!stack.empty()) {
    const CustomNode* node = stack.back();
    stack.pop_back();
    // copies_ also serves as the visited set, so shared ancestors are taken once and a cycle of
    // parents ends.
    if (node == nullptr || !copies_.try_emplace(node, nullptr).second) continue;
    order.push_back(node);
    stack.push_back(node->Parent);
    stack.insert(stack.end(), node->KnownParents.begin(), node->KnownParents.end());
  }
  // All copies exist before any is filled in, because links may lead to nodes later in the order
  // or back in a circle.
  for (const CustomNode* node : order) copies_[node] = Arena::Current().New<CustomNode>();
  SharedCopies shared;
  std::unordered_map<const void*, AttributeSet> sets;
  // Copies each attribute set once, keyed by its address, so nodes that shared a set in the source
  // share its copy too.
  auto set = [&](const AttributeSet& from) {
    if (from.set_ == nullptr) return AttributeSet();
    auto [it, fresh] = sets.try_emplace(from.set_);
    if (fresh) it->second.set_ = Arena::Current().New<AttributeSet::Set>(*from.set_);
    return it->second;
  };
  for (const CustomNode* from : order) {
    CustomNode* to = copies_[from];
    to->Parent = (*this)[from->Parent];
    for (CustomNode* parent : from->KnownParents) to->KnownParents.push_back((*this)[parent]);
    // Counts the children that were kept, so the array is reserved at its final size. Of five
    // children with two kept, the copy gets room for two and has no gaps.
    size_t children = 0;
    for (const CustomNode* child : from->Child) children += (*this)[child] != nullptr ? 1 : 0;
    to->Child.reserve(children);
    for (const CustomNode* child : from->Child) {
      if (CustomNode* copy = (*this)[child]) to->Child.push_back(copy);
    }
    to->SchemaType = from->SchemaType;
    to->Type = from->Type;
    to->Checked = from->Checked;
    // Owned text is duplicated by the assignment and an empty description needs nothing. A shared
    // line has to be copied, or the new node would still point to the source's string.
    if ((from->Description.text_ & Description::kOwned) != 0 || from->Description.text_ == 0) {
      to->Description = from->Description;
    } else {
      to->Description.text_ = reinterpret_cast<uintptr_t>(shared.line(from->Description.text()));
    }
    to->Location = shared.location(from->Location);
    to->Name = from->Name;
    // The climb does not follow this link, so it is null in the copy unless the boundary node was
    // collected some other way.
    to->TrustBoundaryNode = (*this)[from->TrustBoundaryNode];
    if (const CustomNode::Rare* rare = from->peekRare()) {
      CustomNode::Rare& copy = to->rare();
      // The id is carried over, so whatever was keyed by the source's id also fits the copy. A
      // source without a record has no id yet, and the copy gets its own on demand.
      copy.Id = rare->Id;
      copy.SchemaAttributes = set(rare->SchemaAttributes);
      copy.SmartSchemaAttributes = set(rare->SmartSchemaAttributes);
      copy.SchemaEdgeAttributes = rare->SchemaEdgeAttributes;
      copy.SchemaEdgeName = rare->SchemaEdgeName;
    }
  }
}

// Gives null for a null node and for one that was not kept, which lets the constructor translate
// links without checking them first.
CustomNode* KeptNodes::operator[](const CustomNode* node) const {
  if (node == nullptr) return nullptr;
  auto it = copies_.find(node);
  return it != copies_.end() ? it->second : nullptr;
}

}  // namespace tarvex::model

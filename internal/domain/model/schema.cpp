/*
 * Implements the diagram records: hashing a node, finding its neighbours, creating and copying
 * nodes, and turning records into JSON. Neighbours are found through the parent's Child list with
 * a linear search in GetChildIndex, so a node's position is not stored and follows every change to
 * that list. Serialising starts at an envelope such as Schema or Running and descends through
 * Array, which converts each element with that element's own to_json. Three answer types can also
 * be read back, by the from_json functions at the end.
 */
#include "internal/domain/model/schema.h"

#include <openssl/evp.h>

#include <algorithm>
#include <stdexcept>

#include "internal/domain/model/arena.h"

namespace tarvex::model {

std::string Md5Hex(std::string_view text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_Digest(text.data(), text.size(), digest, &size, EVP_md5(), nullptr) != 1) {
    // MD5 of a memory buffer cannot fail short of a broken library.
    throw std::runtime_error("md5 digest failed");
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(size_t{size} * 2);
  for (unsigned int i = 0; i < size; ++i) {
    // The high half comes first, so byte 0x3c yields "3c", and the 16 bytes of an MD5 yield 32
    // characters.
    out.push_back(kHex[digest[i] >> 4]);
    out.push_back(kHex[digest[i] & 0xf]);
  }
  return out;
}

namespace {

// An array, also when the list is empty.
template <typename T>
Json Array(const std::vector<T>& items) {
  Json a = Json::array();
  for (const auto& item : items) a.push_back(Json(item));
  return a;
}

void PutIfNotEmpty(Json& j, const char* key, const std::string& value) {
  if (!value.empty()) j[key] = value;
}

void PutIfNotEmpty(Json& j, const char* key, const std::vector<std::string>& value) {
  if (!value.empty()) j[key] = value;
}

}  // namespace

// Rows is ordered by column, so its last entry holds the largest one. A contour with just column
// -1, where the box sits, gives 0. An empty one has no last entry to read and gives 0 as well.
int Contour::MaxKey() const {
  if (Rows.empty()) return 0;
  return std::max(Rows.rbegin()->first, 0);
}

// For smart attributes {"b", "a"}, attributes {"x"} and a node named "f" the hashed text is
// "abxf". Sorting makes the result independent of the order in which attributes were added, but it
// also reorders the lists that to_json later writes.
std::string SchemaNode::GetHash(bool with_path) {
  std::sort(Attributes.begin(), Attributes.end());
  std::sort(SmartAttributes.begin(), SmartAttributes.end());
  std::string text;
  for (const auto& a : SmartAttributes) text += a;
  for (const auto& a : Attributes) text += a;
  if (Node != nullptr) {
    if (with_path && Node->Location != nullptr) text += Node->Location->Path;
    text += Node->Name;
  }
  return Md5Hex(text);
}

bool SchemaNode::HasChild(const CustomNode* node) const {
  return std::any_of(Child.begin(), Child.end(),
                     [node](const SchemaNode* c) { return c != nullptr && c->Node == node; });
}

bool SchemaNode::RemoveChild(const SchemaNode* node) {
  // std::remove moves the kept entries forward and returns the new end; if that is still the old
  // end, nothing matched.
  auto it = std::remove(Child.begin(), Child.end(), node);
  if (it == Child.end()) return false;
  Child.erase(it, Child.end());
  return true;
}

int SchemaNode::GetChildIndex(const SchemaNode* node) const {
  auto it = std::find(Child.begin(), Child.end(), node);
  return it == Child.end() ? -1 : static_cast<int>(it - Child.begin());
}

bool SchemaNode::IsLeftMost() const {
  // The empty check guards front(), which is undefined on an empty vector. A node that its
  // non-empty parent does not list gets false.
  return Parent == nullptr || Parent->Child.empty() || Parent->Child.front() == this;
}

bool SchemaNode::IsRightMost() const {
  return Parent == nullptr || Parent->Child.empty() || Parent->Child.back() == this;
}

SchemaNode* SchemaNode::GetLeftMostChild() const { return Child.empty() ? nullptr : Child.front(); }

SchemaNode* SchemaNode::GetNextSibling() const {
  if (Parent == nullptr) return nullptr;
  int i = Parent->GetChildIndex(this);
  // With three children the last has index 2, and 2 + 1 >= 3 gives nullptr. Testing i < 0 first
  // keeps -1 from being cast to a huge size_t.
  if (i < 0 || static_cast<size_t>(i) + 1 >= Parent->Child.size()) return nullptr;
  return Parent->Child[static_cast<size_t>(i) + 1];
}

SchemaNode* SchemaNode::GetPrevSibling() const {
  if (Parent == nullptr) return nullptr;
  int i = Parent->GetChildIndex(this);
  // Covers both the first child (0) and a node that its parent does not list (-1).
  if (i <= 0) return nullptr;
  return Parent->Child[static_cast<size_t>(i) - 1];
}

SchemaNode* NewSchemaNode() { return Arena::Run().New<SchemaNode>(); }

// Links are copied as pointers: the copy lists the same child nodes, and their Parent still points
// where it did before, so a caller that wants them under the copy has to relink them.
SchemaNode* CopySchemaNode(const SchemaNode* node) { return Arena::Run().New<SchemaNode>(*node); }

// --- JSON ------------------------------------------------------------------

void to_json(Json& j, const SchemaPartsData& v) {
  // Starting from an object makes a record with nothing set come out as {} and not as null.
  j = Json::object();
  PutIfNotEmpty(j, "label", v.Label);
  if (v.HiddenLabel) j["hiddenLabel"] = true;
  PutIfNotEmpty(j, "color", v.Color);
  PutIfNotEmpty(j, "fileId", v.FileId);
  PutIfNotEmpty(j, "markerType", v.MarkerType);
  PutIfNotEmpty(j, "description", v.Description);
}

void to_json(Json& j, const SchemaPosition& v) {
  j = Json::object();
  j["y"] = v.Y;
  j["x"] = v.X;
}

void to_json(Json& j, const SchemaStyle& v) {
  j = Json::object();
  if (v.Width != 0) j["width"] = v.Width;
  if (v.Height != 0) j["height"] = v.Height;
}

void to_json(Json& j, const SchemaMarkerEnd& v) { j = Json{{"type", v.Type}}; }

void to_json(Json& j, const SchemaNode& v) {
  j = Json::object();
  j["id"] = v.Id;
  j["type"] = ToString(v.Type);
  j["data"] = v.Data;
  j["position"] = v.Position;
  j["positionAbsolute"] = v.PositionAbsolute;
  PutIfNotEmpty(j, "attributes", v.Attributes);
  PutIfNotEmpty(j, "smartAttributes", v.SmartAttributes);
  j["style"] = v.Style;
  PutIfNotEmpty(j, "parentNode", v.ParentNode);
  PutIfNotEmpty(j, "extent", v.Extent);
  j["hash"] = v.Hash;
  PutIfNotEmpty(j, "location", v.SchemaLocation);
}

void to_json(Json& j, const SchemaEdge& v) {
  j = Json::object();
  j["id"] = v.Id;
  j["source"] = v.Source;
  j["sourceHandle"] = v.SourceHandle;
  j["target"] = v.Target;
  j["targetHandle"] = v.TargetHandle;
  PutIfNotEmpty(j, "attributes", v.Attributes);
  j["type"] = v.Type;
  j["data"] = v.Data;
  j["markerEnd"] = v.MarkerEnd;
}

void to_json(Json& j, const SchemaFile& v) {
  j = Json::object();
  j["id"] = v.Id;
  j["path"] = v.Path;
  PutIfNotEmpty(j, "color", v.Color);
}

void to_json(Json& j, const SchemaData& v) {
  j = Json::object();
  PutIfNotEmpty(j, "title", v.Title);
  Json nodes = Json::array();
  for (const SchemaNode* n : v.Nodes) {
    // Absent entries are skipped, so "nodes" can be shorter than Nodes.
    if (n != nullptr) nodes.push_back(Json(*n));
  }
  j["nodes"] = std::move(nodes);
  j["edges"] = Array(v.Edges);
  j["files"] = Array(v.Files);
}

void to_json(Json& j, const Schema& v) {
  j = Json::object();
  j["threat_modal_uuid"] = v.ThreatModelUuid;
  j["cli_token"] = v.CliToken;
  j["data"] = Array(v.Data);
}

void to_json(Json& j, const ThreatModel& v) {
  j = Json::object();
  j["title"] = v.Title;
  j["description"] = v.Description;
  PutIfNotEmpty(j, "collectionId", v.CollectionId);
  j["canvasData"] = Array(v.SchemaData);
}

void to_json(Json& j, const ThreatModelsData& v) {
  j = Json::object();
  j["title"] = v.Title;
  j["canvasData"] = Array(v.SchemaData);
}

void to_json(Json& j, const Running& v) {
  j = Json::object();
  j["branch"] = v.Branch;
  j["commitHash"] = v.CommitHash;
  j["commitName"] = v.CommitName;
  j["collectionTitle"] = v.CollectionTitle;
  j["threatModelsData"] = Array(v.ThreatModelsData);
}

void to_json(Json& j, const RunningResponse& v) { j = Json{{"collection_id", v.CollectionId}}; }

void to_json(Json& j, const Collection& v) { j = Json{{"title", v.Title}, {"id", v.Id}}; }

void to_json(Json& j, const GeneratedExternalEntityName& v) {
  j = Json::object();
  j["name"] = v.Name;
  j["subnames"] = Array(v.Subnames);
}

void from_json(const Json& j, RunningResponse& v) {
  RequireObject(j, "RunningResponse");
  ReadMember(j, "collection_id", v.CollectionId);
}

void from_json(const Json& j, Collection& v) {
  RequireObject(j, "Collection");
  ReadMember(j, "title", v.Title);
  ReadMember(j, "id", v.Id);
}

void from_json(const Json& j, GeneratedExternalEntityName& v) {
  RequireObject(j, "GeneratedExternalEntityName");
  ReadMember(j, "name", v.Name);
  ReadMember(j, "subnames", v.Subnames);
}

}  // namespace tarvex::model

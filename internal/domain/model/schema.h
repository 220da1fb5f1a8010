// Diagram records: one threat-model diagram (SchemaData) with its nodes,
// edges and file entries, the envelopes that carry lists of diagrams to the
// platform and to the result file, and the platform's short-name groups.
//
// JSON: every record has a to_json function (see json.h) that writes its keys
// in field order; "left out when empty" members are not written when they are
// the empty text, zero, false or an empty list. Lists of a diagram and of the
// envelopes are always written, "[]" when empty. Fields marked "builder only"
// are never written.
//
// Ownership: diagram nodes are made by NewSchemaNode and CopySchemaNode in the
// run's Arena (arena.h) and live until the command ends, like the analysis
// nodes they present. SchemaData::Nodes, NodesMap, Group lists and every link
// between nodes (Parent, Child, KnownParents, KnownChildren) and between the
// two graphs (SchemaNode::Node, CustomNode::SchemaNode) are plain non-owning
// pointers, so a SchemaData is a cheap value that may be copied into envelopes.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "internal/domain/model/custom_node.h"
#include "internal/domain/model/json.h"

namespace tarvex::model {

// The label data of a node or an edge; every member is left out when empty.
struct SchemaPartsData {
  std::string Label{};
  bool HiddenLabel = false;  // written only when true
  std::string Color{};
  std::string FileId{};
  std::string MarkerType{};
  std::string Description{};
};

// A pixel position; written "y" first, then "x".
struct SchemaPosition {
  int64_t Y = 0;
  int64_t X = 0;
};

// A size; each member left out when zero. Only the trust-boundary box has one.
struct SchemaStyle {
  int64_t Width = 0;
  int64_t Height = 0;
};

struct SchemaMarkerEnd {
  std::string Type;
};

// Column and row of a node in the tree layout (never written).
struct SchemaShift {
  double Y = 0;  // the row
  int X = 0;     // the column: the depth below the box (the box is -1)
};

// Column -> row of one side of a subtree in the tree layout.
struct Contour {
  std::map<int, double> Rows;
  // The largest column, never less than 0.
  int MaxKey() const;
};

struct SchemaNode {
  std::string Id;
  CustomNodeSchemaType Type = CustomNodeSchemaType::kEmpty;
  SchemaPartsData Data;
  SchemaPosition Position;
  SchemaPosition PositionAbsolute;
  std::vector<std::string> Attributes;       // left out when empty
  std::vector<std::string> SmartAttributes;  // left out when empty
  SchemaStyle Style;                         // always written
  std::string ParentNode;                    // left out when empty
  std::string Extent;                        // left out when empty
  std::string Hash;
  std::string SchemaLocation;  // "line:column"; key "location", left out when empty

  // Builder only.
  SchemaShift Shift;
  bool Ignore = false;             // hidden
  double Mod = 0;                  // layout offset for the node's subtree
  CustomNode* Node = nullptr;      // the analysis node presented, may be absent
  SchemaNode* Parent = nullptr;    // the parent in the laid-out tree
  std::vector<SchemaNode*> Child;  // never holds an empty entry
  std::unordered_map<std::string, SchemaNode*> KnownParents;   // id -> node
  std::unordered_map<std::string, SchemaNode*> KnownChildren;  // id -> node
  std::unordered_set<std::string> KnownDirections;             // parent ids
  std::string TrustBoundaryId;                                 // empty on the box

  // Lower-case hexadecimal MD5 of: the smart attributes, then the attributes
  // (each list sorted ascending in place, joined without separator), then,
  // when the node presents an analysis node, that node's location path (only
  // when with_path is set and it has a location) and its name.
  std::string GetHash(bool with_path);
  // Whether a child presents exactly that analysis node.
  bool HasChild(const CustomNode* node) const;
  // Removes every entry holding the node, keeping the others in order, and
  // says whether there was one.
  bool RemoveChild(const SchemaNode* node);
  // The index of the first entry holding the node; -1 when none does.
  int GetChildIndex(const SchemaNode* node) const;
  // True without a parent, when the parent has no children, or when the node
  // is its parent's first (last) child.
  bool IsLeftMost() const;
  bool IsRightMost() const;
  SchemaNode* GetLeftMostChild() const;
  // The siblings in the parent's Child list; none without a parent, for the
  // last (first) child, and for a node that its parent does not list.
  SchemaNode* GetNextSibling() const;
  SchemaNode* GetPrevSibling() const;
};

// The lower-case hexadecimal MD5 digest of a text (32 digits).
std::string Md5Hex(std::string_view text);

// A new empty node in the run's arena.
SchemaNode* NewSchemaNode();
// A new node (in the run's arena) whose every field equals the given one's.
// Lists and tables are copied: the copy may be changed without touching the
// original.
SchemaNode* CopySchemaNode(const SchemaNode* node);

struct SchemaEdge {
  std::string Id;
  std::string Source;
  std::string SourceHandle;
  std::string Target;
  std::string TargetHandle;
  std::vector<std::string> Attributes;  // left out when empty
  std::string Type;
  SchemaPartsData Data;
  SchemaMarkerEnd MarkerEnd;
};

// One source file of a diagram.
struct SchemaFile {
  std::string Id;
  std::string Path;
  std::string Color{};  // left out when empty
};

// One grid of external entities placed beside the box (never written).
struct Group {
  std::vector<SchemaNode*> Nodes;    // the entities of the grid
  std::vector<SchemaNode*> Parents;  // the nodes they hang under
  int Width = 0;                     // columns
  int Height = 0;                    // rows
};

// One diagram (canvas).
struct SchemaData {
  std::string Title;               // left out when empty
  std::vector<SchemaNode*> Nodes;  // the trust-boundary box first
  std::vector<SchemaEdge> Edges;
  std::vector<SchemaFile> Files;

  // Builder only.
  std::unordered_map<std::string, SchemaNode*> NodesMap;  // id -> surviving node
  std::unordered_map<std::string, SchemaFile> FileMap;    // source path -> file entry
  std::unordered_map<std::string, Group> ExtGroupMap;     // key -> entity grid
};

// The upload after a browser sign-in, and the result file of `analyze`.
struct Schema {
  std::string ThreatModelUuid;  // "threat_modal_uuid"
  std::string CliToken;         // "cli_token": the netrc token (a secret)
  std::vector<SchemaData> Data;
};

// A threat model created in a collection.
struct ThreatModel {
  std::string Title;
  std::string Description;
  std::string CollectionId;                   // left out when empty
  std::vector<model::SchemaData> SchemaData;  // "canvasData"
};

// One set of diagrams of a collection run, and the element of the result
// file of `repo`.
struct ThreatModelsData {
  std::string Title;
  std::vector<model::SchemaData> SchemaData;  // "canvasData"
};

// One run of a collection.
struct Running {
  std::string Branch;
  std::string CommitHash;
  std::string CommitName;
  std::string CollectionTitle;
  std::vector<model::ThreatModelsData> ThreatModelsData;
};

// The platform's answer to a new run.
struct RunningResponse {
  std::string CollectionId;  // "collection_id"
};

struct Collection {
  std::string Title;
  std::string Id;
};

// A short name for a group of external entities, as the platform answers it.
struct GeneratedExternalEntityName {
  std::string Name;
  std::vector<std::string> Subnames;  // labels of the entities it stands for
};

void to_json(Json& j, const SchemaPartsData& v);
void to_json(Json& j, const SchemaPosition& v);
void to_json(Json& j, const SchemaStyle& v);
void to_json(Json& j, const SchemaMarkerEnd& v);
void to_json(Json& j, const SchemaNode& v);
void to_json(Json& j, const SchemaEdge& v);
void to_json(Json& j, const SchemaFile& v);
void to_json(Json& j, const SchemaData& v);
void to_json(Json& j, const Schema& v);
void to_json(Json& j, const ThreatModel& v);
void to_json(Json& j, const ThreatModelsData& v);
void to_json(Json& j, const Running& v);
void to_json(Json& j, const RunningResponse& v);
void to_json(Json& j, const Collection& v);
void to_json(Json& j, const GeneratedExternalEntityName& v);

// Readers of the platform's answers (see ReadJson): members present replace
// the fields, absent ones leave them.
void from_json(const Json& j, RunningResponse& v);
void from_json(const Json& j, Collection& v);
void from_json(const Json& j, GeneratedExternalEntityName& v);

}  // namespace tarvex::model

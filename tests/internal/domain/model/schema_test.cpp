/*
 * Covers the diagram model from three sides: the JSON text it is written as, the answers it is
 * filled from, and the operations on its nodes. Written text is compared as whole strings, so key
 * order and omitted keys count as much as values. Reading goes through ReadJson into objects that
 * may already hold data, so what stays untouched matters too. The node tests link Parent, Child
 * and Node by hand because the operations follow different links: sibling lookups need both Parent
 * and the parent's Child list, while HasChild compares analysis nodes.
 */
#include "internal/domain/model/schema.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarvex::model {
namespace {

std::string Compact(const Json& j) { return WriteJson(j, JsonLayout::kCompact); }

TEST(SchemaJsonTest, DiagramWritesKeysInFieldOrderWithOmissions) {
  SchemaNode box;
  box.Id = "box";
  box.Type = CustomNodeSchemaType::kTrustBoundaryNode;
  box.Data.Label = "app.js";
  box.Data.Color = "#FFFFFF";
  box.Position = {-50, -50};
  box.PositionAbsolute = {-50, -50};
  box.Style = {450, 200};
  box.Hash = "d41d8cd98f00b204e9800998ecf8427e";
  box.Ignore = true;  // builder-only fields are never written
  box.Shift = {2.5, 3};

  SchemaNode store;
  store.Id = "n1";
  store.Type = CustomNodeSchemaType::kDatastoreNode;
  // Designated initializers must follow declaration order, so moving a field in the struct stops
  // this from compiling.
  store.Data = {.Label = "db & cache",
                .Color = "#C8D2E6",
                .FileId = "f1",
                .Description = "filepath: src/db.js\n"};
  // Y is declared before X, and the text below has the same order. A positional initializer such
  // as {150, 400} would therefore set Y to 150 and X to 400.
  store.Position = {.Y = 150, .X = 400};
  store.PositionAbsolute = {.Y = 150, .X = 400};
  store.Attributes = {"String"};
  store.SmartAttributes = {"email"};
  store.Hash = "h";
  store.SchemaLocation = "3:5";
  // Neither this id nor NodesMap below shows up in the expected text; the boundary is not visible
  // in the written node.
  store.TrustBoundaryId = "box";

  SchemaData d;
  d.Title = "app.js <main>";
  // The diagram holds pointers to these local nodes, so they have to stay alive until the text is
  // written.
  d.Nodes = {&box, &store};
  d.Edges.push_back({.Id = "e1",
                     .Source = "u",
                     .SourceHandle = "sourceRight",
                     .Target = "n1",
                     .TargetHandle = "targetLeft",
                     .Attributes = {"GET"},
                     .Type = "default",
                     .Data = {.HiddenLabel = true, .MarkerType = "end"},
                     .MarkerEnd = {"arrowclosed"}});
  d.Files.push_back({.Id = "f1", .Path = "https://github.com/o/r/tree/abc/src/db.js"});
  d.NodesMap["n1"] = &store;

  // The second node has no size, so its style is an empty object rather than a missing key, while
  // the first node's empty attribute lists leave no key at all. SchemaLocation is written under
  // the shorter key "location". The indented layout ends with a newline, which is why the raw
  // string closes on a line of its own.
  EXPECT_EQ(ToJsonText(d, JsonLayout::kIndented), R"json({
    "title": "app.js \u003cmain\u003e",
    "nodes": [
        {
            "id": "box",
            "type": "trustBoundaryNode",
            "data": {
                "label": "app.js",
                "color": "#FFFFFF"
            },
            "position": {
                "y": -50,
                "x": -50
            },
            "positionAbsolute": {
                "y": -50,
                "x": -50
            },
            "style": {
                "width": 450,
                "height": 200
            },
            "hash": "d41d8cd98f00b204e9800998ecf8427e"
        },
        {
            "id": "n1",
            "type": "datastoreNode",
            "data": {
                "label": "db \u0026 cache",
                "color": "#C8D2E6",
                "fileId": "f1",
                "description": "filepath: src/db.js\n"
            },
            "position": {
                "y": 150,
                "x": 400
            },
            "positionAbsolute": {
                "y": 150,
                "x": 400
            },
            "attributes": [
                "String"
            ],
            "smartAttributes": [
                "email"
            ],
            "style": {},
            "hash": "h",
            "location": "3:5"
        }
    ],
    "edges": [
        {
            "id": "e1",
            "source": "u",
            "sourceHandle": "sourceRight",
            "target": "n1",
            "targetHandle": "targetLeft",
            "attributes": [
                "GET"
            ],
            "type": "default",
            "data": {
                "hiddenLabel": true,
                "markerType": "end"
            },
            "markerEnd": {
                "type": "arrowclosed"
            }
        }
    ],
    "files": [
        {
            "id": "f1",
            "path": "https://github.com/o/r/tree/abc/src/db.js"
        }
    ]
}
)json");
}

TEST(SchemaJsonTest, EmptyValuesAndEnvelopes) {
  SchemaNode bare;  // a node with nothing set still writes style and hash
  SchemaData empty;
  empty.Nodes = {&bare};
  SchemaEdge edge;
  // With only a label set, the edge's data must leave out hiddenLabel and markerType, the reverse
  // of the edge in the test above.
  edge.Data.Label = "package";
  SchemaFile file{.Id = "f", .Path = "p", .Color = "#AABBCC"};
  SchemaData one;
  one.Title = "t";
  one.Edges = {edge};
  one.Files = {file};

  // Each value is converted to Json while the table is built, so the loop at the end only has to
  // compare compact text.
  struct Case {
    const char* name;
    Json value;
    std::string want;
  };
  // Zero is treated differently by field: both positions write y and x as 0, but a zero width and
  // height are dropped from style. The empty id, type and hash are kept as empty strings.
  const std::string kBare = R"({"id":"","type":"","data":{},"position":{"y":0,"x":0},)"
                            R"("positionAbsolute":{"y":0,"x":0},"style":{},"hash":""})";
  // An empty diagram title is left out, whereas the three lists are written even with nothing in
  // them.
  const std::string kEmpty = R"({"nodes":[)" + kBare + R"(],"edges":[],"files":[]})";
  // An edge keeps its empty ids and handles and its markerEnd object, but drops an empty attribute
  // list. The file shows its color here because it has one; the file in the test above has none
  // and no such key.
  const std::string kOne =
      R"({"title":"t","nodes":[],"edges":[{"id":"","source":"","sourceHandle":"","target":"",)"
      R"("targetHandle":"","type":"","data":{"label":"package"},"markerEnd":{"type":""}}],)"
      R"("files":[{"id":"f","path":"p","color":"#AABBCC"}]})";
  // The envelopes differ in what they omit. An empty collectionId disappears from a threat model,
  // while an empty description, cli_token or collection id stays as "". Lists without entries are
  // written as [], including subnames.
  const Case cases[] = {
      {"empty diagram", Json(empty), kEmpty},
      {"schema", Json(Schema{"uuid", "tok", {empty}}),
       R"({"threat_modal_uuid":"uuid","cli_token":"tok","data":[)" + kEmpty + "]}"},
      {"schema without diagrams", Json(Schema{}),
       R"({"threat_modal_uuid":"","cli_token":"","data":[]})"},
      {"threat model", Json(ThreatModel{"app.js", "", "c1", {one}}),
       R"({"title":"app.js","description":"","collectionId":"c1","canvasData":[)" + kOne + "]}"},
      {"threat model without collection", Json(ThreatModel{"app.js", "d", "", {}}),
       R"({"title":"app.js","description":"d","canvasData":[]})"},
      {"threat models data", Json(ThreatModelsData{"Common", {}}),
       R"({"title":"Common","canvasData":[]})"},
      {"running", Json(Running{"main", "abc", "fix", "r", {ThreatModelsData{"Common", {}}}}),
       R"({"branch":"main","commitHash":"abc","commitName":"fix","collectionTitle":"r",)"
       R"("threatModelsData":[{"title":"Common","canvasData":[]}]})"},
      {"running response", Json(RunningResponse{"c9"}), R"({"collection_id":"c9"})"},
      {"collection", Json(Collection{"app.js", ""}), R"({"title":"app.js","id":""})"},
      {"generated name", Json(GeneratedExternalEntityName{"DB", {}}),
       R"({"name":"DB","subnames":[]})"},
  };
  for (const auto& c : cases) EXPECT_EQ(Compact(c.value), c.want) << c.name;
}

TEST(SchemaJsonTest, ReadsPlatformAnswers) {
  // The object is filled before reading, as it would be after a request, so that an answer holding
  // only some members can be seen to merge into it. The unknown member "other" is skipped without
  // an error.
  Collection sent{"app.js", ""};
  ASSERT_FALSE(ReadJson(R"({"id":"c1","other":[1,2]})", sent));
  EXPECT_EQ(sent.Title, "app.js");  // absent members keep what was sent
  EXPECT_EQ(sent.Id, "c1");
  // Null counts as absent: the title is replaced, but the id keeps "c1" from the previous answer.
  ASSERT_FALSE(ReadJson(R"({"title":"new","id":null})", sent));
  EXPECT_EQ(sent.Title, "new");
  EXPECT_EQ(sent.Id, "c1");

  RunningResponse r;
  // A missing collection_id is no error, so a caller that needs the id has to check for an empty
  // string itself.
  ASSERT_FALSE(ReadJson("{}", r));
  EXPECT_EQ(r.CollectionId, "");
  ASSERT_FALSE(ReadJson(R"({"collection_id":"c2"})", r));
  EXPECT_EQ(r.CollectionId, "c2");

  std::vector<GeneratedExternalEntityName> names;
  ASSERT_FALSE(ReadJson(R"([{"name":"DB","subnames":["pg","mysql"]},{"name":"Mail"}])", names));
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(names[0].Name, "DB");
  EXPECT_EQ(names[0].Subnames, (std::vector<std::string>{"pg", "mysql"}));
  EXPECT_TRUE(names[1].Subnames.empty());

  // Malformed text and members of the wrong type are errors, never throws.
  for (const char* bad : {"", "{", "garbage", R"({"id":5})", "[1]", R"("text")"}) {
    // A fresh object for each text keeps one failed read from influencing the next. The list
    // covers broken syntax, a number where a string belongs, and whole values that are not
    // objects.
    Collection c;
    EXPECT_TRUE(ReadJson(bad, c)) << bad;
  }
  // An object where a list is expected fails, and so does a wrong type nested inside a list
  // element.
  EXPECT_TRUE(ReadJson(R"({"name":"x"})", names));
  EXPECT_TRUE(ReadJson(R"([{"subnames":"pg"}])", names));
}

// Builds an analysis node with a name and, if a path is given, a location in that file. Without a
// path Location is left as NewCustomNode made it, which the "no location" case below depends on.
CustomNode* AnalysisNode(const std::string& name, const char* path = nullptr) {
  CustomNode* n = NewCustomNode();
  n->Name = name;
  if (path != nullptr) n->Location = NewLocation(3, 1, Intern(path));
  return n;
}

// The hashed text is the smart attributes, then the sorted attributes, then the path if asked for
// and known, then the node's name. Reordering these parts changes the hashes. In the first case
// "c" comes before "a" and "b" because smart attributes lead, although it sorts after them.
TEST(SchemaNodeTest, GetHashSortsInPlaceAndHashesTheDefinedText) {
  struct Case {
    const char* name;
    std::vector<std::string> attributes, smart;
    CustomNode* node;
    bool with_path;
    const char* want;  // md5 of the text in the comment
  };
  // Two cases share this node, so the path flag alone accounts for their different hashes.
  CustomNode* store = AnalysisNode("db", "src/db.js");
  const Case cases[] = {
      // "c" + "a" + "b" + "n"
      {"sorted attributes",
       {"b", "a"},
       {"c"},
       AnalysisNode("n"),
       true,
       "a706e857ce4ae335b01007547161e633"},
      // "": the User node
      {"no analysis node", {}, {}, nullptr, true, "d41d8cd98f00b204e9800998ecf8427e"},
      // "a" + "a" + "src/db.js" + "db"
      {"with path", {"a"}, {"a"}, store, true, "4134fe5b48e068168ef47a68c026aa3c"},
      // "a" + "a" + "db"
      {"without path", {"a"}, {"a"}, store, false, "77917b7b553c1e681b0b5d090d530c15"},
      // "x": no location to take a path from
      {"no location", {}, {}, AnalysisNode("x"), true, "9dd4e461268c8034f5c8564e155c67a6"},
  };
  for (const auto& c : cases) {
    SchemaNode n;
    n.Attributes = c.attributes;
    n.SmartAttributes = c.smart;
    n.Node = c.node;
    EXPECT_EQ(n.GetHash(c.with_path), c.want) << c.name;
    EXPECT_TRUE(std::is_sorted(n.Attributes.begin(), n.Attributes.end())) << c.name;
  }
  // Here the return value is dropped on purpose: the sorting is a lasting side effect on
  // Attributes, and it happens without an analysis node too.
  SchemaNode n;
  n.Attributes = {"b", "a"};
  n.GetHash(false);
  EXPECT_EQ(n.Attributes, (std::vector<std::string>{"a", "b"}));
}

TEST(SchemaNodeTest, SiblingOperations) {
  SchemaNode parent, a, b, c, only, lone, other;
  parent.Child = {&a, &b, &c};
  // Both directions have to be set by hand, since filling Child does not set Parent.
  for (SchemaNode* n : {&a, &b, &c}) n->Parent = &parent;
  only.Parent = &a;
  a.Child = {&only};

  EXPECT_TRUE(a.IsLeftMost());
  EXPECT_FALSE(a.IsRightMost());
  EXPECT_FALSE(b.IsLeftMost());
  EXPECT_FALSE(b.IsRightMost());
  EXPECT_TRUE(c.IsRightMost());
  EXPECT_TRUE(only.IsLeftMost() && only.IsRightMost());
  // A node without a parent counts as both leftmost and rightmost, just like an only child, so
  // neither answer proves that siblings exist.
  EXPECT_TRUE(lone.IsLeftMost() && lone.IsRightMost());

  EXPECT_EQ(a.GetNextSibling(), &b);
  EXPECT_EQ(c.GetPrevSibling(), &b);
  EXPECT_EQ(c.GetNextSibling(), nullptr);
  EXPECT_EQ(a.GetPrevSibling(), nullptr);
  EXPECT_EQ(lone.GetNextSibling(), nullptr);
  EXPECT_EQ(lone.GetPrevSibling(), nullptr);
  other.Parent = &parent;  // a parent that does not list it
  EXPECT_EQ(other.GetNextSibling(), nullptr);
  EXPECT_EQ(other.GetPrevSibling(), nullptr);

  EXPECT_EQ(parent.GetLeftMostChild(), &a);
  EXPECT_EQ(lone.GetLeftMostChild(), nullptr);
  EXPECT_EQ(parent.GetChildIndex(&c), 2);
  // The index comes from the Child list alone. The node's Parent points here, yet it is not
  // listed, so the result is -1 and must be checked before it is used as an index.
  EXPECT_EQ(parent.GetChildIndex(&other), -1);
}

TEST(SchemaNodeTest, RemoveChildShortensTheListAndHasChildMatchesTheAnalysisNode) {
  SchemaNode p, a, b;
  a.Node = NewCustomNode();
  b.Node = NewCustomNode();
  // The same child is listed twice, so one RemoveChild call has to drop both entries: {a, b, a}
  // becomes {b}.
  p.Child = {&a, &b, &a};
  EXPECT_TRUE(p.HasChild(a.Node));
  // The match is by identity: a newly made analysis node is not found, even though nothing sets it
  // apart from the others but its address.
  EXPECT_FALSE(p.HasChild(NewCustomNode()));
  EXPECT_TRUE(p.RemoveChild(&a));
  EXPECT_EQ(p.Child, (std::vector<SchemaNode*>{&b}));
  EXPECT_FALSE(p.HasChild(a.Node));
  // A second removal finds nothing, reports false and leaves the remaining child in place.
  EXPECT_FALSE(p.RemoveChild(&a));
  EXPECT_EQ(p.Child.size(), 1u);
}

TEST(SchemaNodeTest, CopyHasEqualFieldsAndIsANewNode) {
  SchemaNode* parent = NewSchemaNode();
  SchemaNode* n = NewSchemaNode();
  n->Id = "id";
  n->Parent = parent;
  n->Attributes = {"a"};
  n->KnownParents["p"] = parent;
  n->Node = NewCustomNode();
  SchemaNode* copy = CopySchemaNode(n);
  ASSERT_NE(copy, n);
  EXPECT_EQ(copy->Id, "id");
  // Pointers are copied as they are. The copy shares its parent and analysis node with the
  // original, so a change made through either one is seen by both.
  EXPECT_EQ(copy->Parent, parent);
  EXPECT_EQ(copy->Node, n->Node);
  EXPECT_EQ(copy->Attributes, n->Attributes);
  EXPECT_EQ(copy->KnownParents, n->KnownParents);
}

TEST(ContourTest, MaxKeyIsNeverNegative) {
  Contour c;
  EXPECT_EQ(c.MaxKey(), 0);
  // A row at -1 does not pull the result below 0, the value an empty contour gives as well.
  c.Rows[-1] = 2.0;
  EXPECT_EQ(c.MaxKey(), 0);
  c.Rows[3] = 1.5;
  // Row 0 is added after row 3, so returning the last key inserted would give 0 instead of 3.
  c.Rows[0] = 1.0;
  EXPECT_EQ(c.MaxKey(), 3);
}

}  // namespace
}  // namespace tarvex::model

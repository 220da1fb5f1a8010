#include "internal/domain/model/custom_node.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "internal/domain/model/parser.h"

namespace tarvex::model {
namespace {

TEST(DescriptionTest, AddKeepsItemsOnceAsSubstrings) {
  Description d;
  d.Add("");
  EXPECT_EQ(d.Text(), "");
  d.Add("x");
  EXPECT_EQ(d.Text(), "x\n");
  Description e;
  e.Add("abc");
  e.Add("b");
  EXPECT_EQ(e.Text(), "abc\n");
  e.Add("d");
  EXPECT_EQ(e.Text(), "abc\nd\n");
}

// A long description searches an index of its text: it must add and refuse
// exactly what a search of the text would, items that span lines included.
TEST(DescriptionTest, LongDescriptionAddsAsAShortOne) {
  Description d;
  std::string expected;
  auto add = [&](const std::string& item) {
    d.Add(item);
    if (expected.find(item) == std::string::npos) expected += item + "\n";
    ASSERT_EQ(d.Text(), expected) << item;
  };
  for (int i = 0; i < 3000; ++i) {
    add("arguments: a" + std::to_string(i * 7 % 1000) + " ");
    if (i % 100 == 0) {
      add("a" + std::to_string(i) + " \narguments: ");  // across two items
      add("rguments: b" + std::to_string(i));
      add("");
    }
  }
  EXPECT_GT(d.Text().size(), 16u * 1024);
  Description copy = d;  // a copy without the index adds alike
  copy.Add("arguments: a5 ");
  copy.Add("arguments: zz ");
  EXPECT_EQ(copy.Text(), expected + "arguments: zz \n");
}

TEST(DescriptionTest, SharedLineIsTheSameAsAdd) {
  auto line = std::make_shared<const std::string>("filepath: src/app.js\n");
  Description a, b;
  a.AddShared(line.get());
  b.Add("filepath: src/app.js");
  EXPECT_EQ(a.Text(), b.Text());
  a.AddShared(line.get());
  EXPECT_EQ(a.Text(), "filepath: src/app.js\n");
  a.Add("more");
  EXPECT_EQ(a.Text(), "filepath: src/app.js\nmore\n");
  EXPECT_EQ(*line, "filepath: src/app.js\n");  // the shared line is never changed
}

TEST(CustomNodeTest, RemoveChildEmptiesSlotsAndKeepsLength) {
  CustomNode* p = NewCustomNode();
  CustomNode* a = NewCustomNode();
  CustomNode* b = NewCustomNode();
  p->AddChild(a);
  p->AddChild(b);
  p->AddChild(a);
  p->RemoveChild(a);
  ASSERT_EQ(p->Child.size(), 3u);
  EXPECT_EQ(p->Child[0], nullptr);
  EXPECT_EQ(p->Child[1], b);
  EXPECT_EQ(p->Child[2], nullptr);
  EXPECT_FALSE(p->HasChild(a));
  EXPECT_FALSE(p->HasChild(nullptr));
  p->RemoveChild(NewCustomNode());
  EXPECT_EQ(p->Child.size(), 3u);
  EXPECT_TRUE(p->HasChild(b));
}

TEST(CustomNodeTest, RecursiveRemoveChildFollowsNamedNodesOnly) {
  CustomNode* root = NewCustomNode();
  CustomNode* target = NewCustomNode();
  root->AddChild(target);
  root->RecursiveRemoveChild(target);  // unnamed receiver: nothing at all
  EXPECT_EQ(root->Child[0], target);

  root->Name = "root";
  CustomNode* named = NewCustomNode();
  named->Name = "named";
  CustomNode* unnamed = NewCustomNode();
  CustomNode* deep = NewCustomNode();
  deep->Name = "deep";
  root->AddChild(named);
  root->AddChild(unnamed);
  named->AddChild(deep);
  deep->AddChild(target);
  unnamed->AddChild(target);
  deep->AddChild(root);  // a cycle
  root->RecursiveRemoveChild(target);
  EXPECT_EQ(root->Child[0], nullptr);
  EXPECT_EQ(deep->Child[0], nullptr);
  EXPECT_EQ(unnamed->Child[0], target);  // not searched below an unnamed node
  EXPECT_EQ(deep->Child[1], root);
}

TEST(CustomNodeTest, RecursiveRemoveChildOnADeepChain) {
  CustomNode* root = NewCustomNode();
  root->Name = "n";
  CustomNode* cur = root;
  for (int i = 0; i < 100000; ++i) {
    CustomNode* next = NewCustomNode();
    next->Name = "n";
    cur->AddChild(next);
    cur = next;
  }
  CustomNode* target = NewCustomNode();
  cur->AddChild(target);
  root->RecursiveRemoveChild(target);
  EXPECT_EQ(cur->Child[0], nullptr);
}

TEST(CustomNodeTest, CopySharesLocationAndAttributeSets) {
  CustomNode* n = NewEmptyCustomNode("API");
  EXPECT_EQ(n->Type, CustomNodeType::kUnknown);
  EXPECT_EQ(n->SchemaType, CustomNodeSchemaType::kProcessNode);
  ASSERT_NE(n->Location, nullptr);
  EXPECT_EQ(n->Location->Line, 0u);
  EXPECT_TRUE(n->Location->Path.empty());
  n->AddAttributes({"a"});
  n->SetSchemaEdgeName("edge");
  n->Description.Add("d");
  CustomNode* parent = NewCustomNode();
  n->AddParent(parent);
  n->AddChild(NewCustomNode());
  n->AddSchemaEdgeAttribute("HTTPS");

  CustomNode* c = CopyCustomNode(n);
  EXPECT_FALSE(c->Id() == n->Id());
  EXPECT_EQ(c->Name, "API");
  EXPECT_EQ(c->SchemaEdgeName(), "edge");
  EXPECT_EQ(c->Description.Text(), "d\n");
  EXPECT_EQ(c->Location, n->Location);
  EXPECT_TRUE(c->Child.empty());
  EXPECT_EQ(c->Parent, nullptr);
  EXPECT_TRUE(c->KnownParents.empty());
  EXPECT_TRUE(c->SchemaEdgeAttributes().empty());
  c->AddAttributes({"b"});
  EXPECT_TRUE(n->SchemaAttributes().Contains("b"));
  // Sets that were still empty are shared as well.
  c->AddSmartAttributes({"s"});
  EXPECT_TRUE(n->SmartSchemaAttributes().Contains("s"));
}

TEST(CustomNodeTest, NewCustomNodeLocation) {
  EXPECT_EQ(NewCustomNode()->Location, nullptr);
  const Language* js = GetLanguage("JavaScript").Value;
  TSParser* parser = ts_parser_new();
  ts_parser_set_language(parser, js->SitterLanguage);
  const std::string src = "let a = 1;\n";
  TSTree* tree = ts_parser_parse_string(parser, nullptr, src.data(), src.size());
  CustomNode* n = NewCustomNode(ts_tree_root_node(tree));
  ASSERT_NE(n->Location, nullptr);
  EXPECT_EQ(n->Location->Line, 0u);
  EXPECT_EQ(n->Location->Symbol, 0u);
  EXPECT_TRUE(n->Location->Path.empty());
  EXPECT_EQ(n->Type, CustomNodeType::kEmpty);
  EXPECT_EQ(n->SchemaType, CustomNodeSchemaType::kUnknown);
  EXPECT_EQ(n->IdString().size(), 36u);
  EXPECT_EQ(n->IdString()[14], '4');
  ts_tree_delete(tree);
  ts_parser_delete(parser);
}

TEST(CustomNodeTest, ResetAndTypeNames) {
  CustomNode* n = NewCustomNode();
  n->Name = "x";
  n->SetSchemaEdgeName("y");
  n->Type = CustomNodeType::kRoute;
  n->SchemaType = CustomNodeSchemaType::kDatastoreNode;
  n->AddAttributes({"kept"});
  n->Reset();
  EXPECT_EQ(n->Name, "");
  EXPECT_EQ(n->SchemaEdgeName(), "");
  EXPECT_EQ(ToString(n->Type), "unknown");
  EXPECT_EQ(ToString(n->SchemaType), "unknown");
  EXPECT_TRUE(n->SchemaAttributes().Contains("kept"));
  for (auto t : {"", "unknown", "Entity", "Declaration", "FunctionDeclaration",
                 "VariableDeclaration", "ClassDeclaration", "Route", "Router", "Call"}) {
    EXPECT_EQ(ToString(ParseCustomNodeType(t)), t);
  }
  for (auto t : {"processNode", "datastoreNode", "externalEntityNode", "trustBoundaryNode", "error",
                 "unknown"}) {
    EXPECT_EQ(ToString(ParseCustomNodeSchemaType(t)), t);
  }
}

TEST(CustomNodeTest, ChildListGrowsInOrderAndKeepsEmptiedSlots) {
  std::vector<CustomNode*> nodes;
  for (int i = 0; i < 40; ++i) nodes.push_back(NewCustomNode());
  ChildList list;  // the first child in place, then arrays of growing size
  std::vector<CustomNode*> expected;
  for (int i = 0; i < 40; ++i) {
    list.push_back(nodes[i]);
    expected.push_back(nodes[i]);
    if (i == 0) {  // an emptied slot stays
      list[0] = nullptr;
      expected[0] = nullptr;
    }
    ASSERT_EQ(list, expected) << i;
  }
  EXPECT_EQ(std::vector<CustomNode*>(list.rbegin(), list.rend()),
            std::vector<CustomNode*>(expected.rbegin(), expected.rend()));
  EXPECT_THROW(list.at(40), std::out_of_range);

  ChildList reserved;
  reserved.reserve(3);
  reserved.push_back(nodes[1]);
  ChildList copy = reserved;  // a copy is a list of its own
  copy.push_back(nodes[2]);
  reserved[0] = nodes[3];
  EXPECT_EQ(reserved, std::vector<CustomNode*>{nodes[3]});
  EXPECT_EQ(copy, (std::vector<CustomNode*>{nodes[1], nodes[2]}));
  copy.clear();
  EXPECT_TRUE(copy.empty());
}

TEST(CustomNodeTest, KnownParentsKeepEveryEntryInOrder) {
  CustomNode* a = NewCustomNode();
  CustomNode* b = NewCustomNode();
  const std::vector<std::vector<CustomNode*>> cases = {
      {a},          {a, a},          {nullptr},  // a null entry still counts
      {nullptr, a}, {a, nullptr, b}, {a, b, a, b, a, b, a, b, a, b},
  };
  for (const auto& entries : cases) {
    ParentList list;
    for (CustomNode* e : entries) list.push_back(e);
    EXPECT_EQ(list, entries);
    ParentList copy = list;
    EXPECT_EQ(copy, list);
    list.clear();
    EXPECT_TRUE(list.empty());
    list.push_back(b);
    EXPECT_EQ(list, std::vector<CustomNode*>{b});
    EXPECT_EQ(copy, entries);
  }
}

TEST(CustomNodeTest, IdIsDrawnOnceWhenFirstRead) {
  CustomNode* a = NewCustomNode();
  CustomNode* b = NewCustomNode();
  const std::string first = a->IdString();
  EXPECT_EQ(a->IdString(), first);
  EXPECT_FALSE(a->Id() == b->Id());
  b->SetId(a->Id());  // takes a's identifier
  EXPECT_EQ(b->IdString(), first);
  CustomNode* c = NewCustomNode();
  a->SetId(c->Id());  // c draws its own first; b keeps the old one
  EXPECT_EQ(a->IdString(), c->IdString());
  EXPECT_EQ(b->IdString(), first);

  // Threads that read a fresh node's identifier at once all see one value.
  CustomNode* shared = NewCustomNode();
  std::vector<std::string> seen(8);
  std::vector<std::thread> threads;
  for (std::string& s : seen) threads.emplace_back([&s, shared] { s = shared->IdString(); });
  for (std::thread& t : threads) t.join();
  for (const std::string& s : seen) EXPECT_EQ(s, shared->IdString());
}

TEST(CustomNodeTest, NameReadsAsText) {
  CustomNode* n = NewCustomNode();
  EXPECT_TRUE(n->Name.empty());
  EXPECT_EQ(n->Name, "");
  n->Name = std::string_view("app");
  n->Name += "";
  n->Name += " (router)";
  EXPECT_EQ(n->Name, "app (router)");
  EXPECT_EQ("x:" + n->Name, "x:app (router)");
  const std::string& text = n->Name;
  EXPECT_EQ(text.size(), 12u);
  CustomNode* m = NewCustomNode();
  m->Name = n->Name;
  n->Name.clear();
  EXPECT_TRUE(n->Name.empty());
  EXPECT_EQ(m->Name, "app (router)");
  EXPECT_LT(n->Name, m->Name);
}

}  // namespace
}  // namespace tarvex::model

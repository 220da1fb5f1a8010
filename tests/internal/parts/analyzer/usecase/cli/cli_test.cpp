/*
 * Tests the analyzer's command-line helpers: listing a file's functions, prompting for a function
 * name, splitting that name and printing the schema tree. The listing and prompt tests look up
 * declarations in a shared fixture built from two parsed sources. Log messages are captured apart
 * from the prompt, which goes to a string stream, so each is compared on its own. The tree tests
 * link nodes by hand and compare the returned string, taking ids from the nodes themselves.
 */
#include "internal/parts/analyzer/usecase/cli/cli.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "internal/domain/model/parser.h"
#include "internal/infrastructure/monitoring/logs/logs.h"

namespace tarvex::parts::analyzer::usecase::cli {
namespace {

using model::CustomNode;
using model::CustomNodeSchemaType;
using model::CustomNodeType;
using model::SchemaNode;

// Collects the messages of the log events written while it lives.
class LogCapture {
 public:
  // Colour and caller are switched off so that a line holds nothing but time, level and message.
  // The sink keeps a pointer to this object, so a capture must stay where it was built, and nested
  // captures must end in reverse order to restore the right options.
  LogCapture() {
    logs::Options o;
    o.color = false;
    o.with_caller = false;
    previous_ = logs::Configure(o, [this](std::string_view line) {
      // "3:04PM INF message\n"
      size_t start = line.find(" INF ");
      // In the sample the marker is found at 6 and is five characters long, so the message starts
      // at 11. A line without the marker is kept whole and then fails the comparison in the test.
      std::string_view m = line.substr(start == std::string_view::npos ? 0 : start + 5);
      if (!m.empty() && m.back() == '\n') m.remove_suffix(1);
      messages.emplace_back(m);
    });
  }
  ~LogCapture() { logs::Configure(previous_); }
  std::vector<std::string> messages;

 private:
  logs::Options previous_;
};

// The tree does not depend on its parser, so the parser can be deleted before the tree is handed
// to the returned pointer.
model::TreePtr Parse(const std::string& source) {
  TSParser* parser = ts_parser_new();
  ts_parser_set_language(parser, tree_sitter_javascript());
  TSTree* tree = ts_parser_parse_string(parser, nullptr, source.data(), source.size());
  ts_parser_delete(parser);
  return model::MakeTreePtr(tree);
}

// Wraps the root of the tree and overwrites the node's type, so a declaration differs only in its
// tree and the type given. The syntax node points into the tree, which therefore has to outlive
// the result.
model::DeclarationInfo Declared(const model::TreePtr& tree, CustomNodeType type) {
  CustomNode* n = model::NewCustomNode(ts_tree_root_node(tree.get()));
  n->Type = type;
  return {.ScopeDeclarationType = CustomNodeType::kUnknown, .Node = n};
}

// Members are initialised from top to bottom, so both trees must stay above the declarations that
// point into them.
struct Fixture {
  model::TreePtr own = Parse("function main() { function inner() {} }\nconst x = 1;\n");
  model::TreePtr imported = Parse("export function helper() {}\n");
  // The outer key is the identifier and the inner key its enclosing scope, empty at module level:
  // inner is stored under "main", main under "".
  Declarations declarations{
      {"main", {{"", Declared(own, CustomNodeType::kFunctionDeclaration)}}},
      {"inner", {{"main", Declared(own, CustomNodeType::kFunctionDeclaration)}}},
      {"x", {{"", Declared(own, CustomNodeType::kVariableDeclaration)}}},
      {"helper", {{"", Declared(imported, CustomNodeType::kFunctionDeclaration)}}},
  };
};

TEST(CliTest, ListsTheFilesOwnFunctions) {
  Fixture f;
  {
    LogCapture log;
    EXPECT_TRUE(PrintFunctions(f.declarations, f.own.get()));
    // An empty scope still leaves its dot, hence ".main". The variable x and the helper from the
    // other tree are missing, and the comparison also fixes the order.
    EXPECT_EQ(log.messages,
              (std::vector<std::string>{"Listing detected functions...", ".main", "main.inner",
                                        "Function detection finished!"}));
  }
  {
    // Only functions taken over from an imported file, or no function at all.
    LogCapture log;
    // Each entry fails one condition: helper is a function of another tree, x belongs to this tree
    // but is a variable.
    Declarations only_imported{{"helper", f.declarations.at("helper")},
                               {"x", f.declarations.at("x")}};
    EXPECT_FALSE(PrintFunctions(only_imported, f.own.get()));
    EXPECT_FALSE(PrintFunctions({}, f.own.get()));
    EXPECT_EQ(log.messages,
              (std::vector<std::string>{"Listing detected functions...",
                                        "No function declarations detected within the file.",
                                        "Listing detected functions...",
                                        "No function declarations detected within the file."}));
  }
}

TEST(CliTest, PromptAsksUntilADeclarationIsNamedOrTheUserLeaves) {
  Fixture f;
  const std::string kPrompt = "Specify the function name: ";
  // Exactly at the limit, so one more character makes the line overlong.
  const std::string kLong(kMaxFunctionLine, 'a');
  struct Case {
    const char* name;
    std::string input;
    bool chosen;
    std::string function;  // the line kept when chosen
    // Counts the prompts written; each one except the last is followed by a logged miss.
    int prompts;
  };
  // Only a bare lowercase q leaves. At the limit, the long line is read and counts as a miss, so
  // .main is still reached; one character more ends the scan after a single prompt with no miss.
  const Case cases[] = {
      {"module-level function", ".main\n", true, ".main", 1},
      {"q leaves", "q\n.main\n", false, "", 1},
      {"name without scope fails, then chosen", "main\n.main\n", true, ".main", 2},
      {"Q and blank-q are names", "Q\n q\nq\n", false, "", 3},
      {"empty line fails", "\n.main", true, ".main", 2},
      {"carriage return", ".main\r\n", true, ".main", 1},
      {"third piece ignored", "main.inner.more\n", true, "main.inner.more", 1},
      {"any declaration counts", ".x\n", true, ".x", 1},
      {"end of input", "", false, "", 1},
      {"end of input after a miss", "nope\n", false, "", 2},
      {"longest line is read", kLong + "\n.main\n", true, ".main", 2},
      {"overlong line leaves", kLong + "a\n.main\n", false, "", 1},
  };
  for (const auto& c : cases) {
    LogCapture log;
    std::istringstream in(c.input);
    std::ostringstream out;
    std::string function;
    EXPECT_EQ(ScanFunctionFromCli(function, f.declarations, in, out), c.chosen) << c.name;
    if (c.chosen) {
      EXPECT_EQ(function, c.function) << c.name;
    }
    std::string prompts;
    for (int i = 0; i < c.prompts; ++i) prompts += kPrompt;
    EXPECT_EQ(out.str(), prompts) << c.name;
    std::vector<std::string> misses;
    // The last prompt ends in a choice, a q, the end of input or an overlong line, and none of
    // these logs a miss.
    int failed = c.prompts - 1;
    for (int i = 0; i < failed; ++i) {
      misses.push_back("Failed to detect function within the file");
      misses.push_back("press <q> to exit");
    }
    EXPECT_EQ(log.messages, misses) << c.name;
  }
}

TEST(CliTest, ParseFunctionNameTakesTheFirstTwoPieces) {
  struct Case {
    const char* text;
    const char* scope;
    const char* identifier;
  };
  // Without a dot both parts stay empty, so "main" gives the same result as "". This is why the
  // prompt rejects "main" but accepts ".main".
  const Case cases[] = {
      {".main", "", "main"}, {"A.run", "A", "run"}, {"a.b.c", "a", "b"},
      {"main", "", ""},      {"a.", "a", ""},       {"", "", ""},
  };
  for (const auto& c : cases) {
    FunctionName n = ParseFunctionName(c.text);
    EXPECT_EQ(n.Scope, c.scope) << c.text;
    EXPECT_EQ(n.Identifier, c.identifier) << c.text;
  }
}

struct Tree {
  // Links parent and child in both directions; a null parent makes a root. Further parents or
  // cycles have to be added by hand and leave Parent at the first one.
  SchemaNode* Add(SchemaNode* parent, const char* name, CustomNodeSchemaType schema_type,
                  CustomNodeType type, std::vector<std::string> attributes = {},
                  const char* location = "") {
    CustomNode* n = model::NewCustomNode();
    n->Name = name;
    n->SchemaType = schema_type;
    n->Type = type;
    SchemaNode* d = model::NewSchemaNode();
    d->Id = n->IdString();
    d->Node = n;
    d->Attributes = std::move(attributes);
    d->SchemaLocation = location;
    if (parent != nullptr) {
      parent->Child.push_back(d);
      d->Parent = parent;
    }
    return d;
  }
};

// Builds the full line of a node, including the blank before the newline. The name is copied
// unescaped, so names with control characters need their expected text written out.
std::string Line(const SchemaNode* d, const std::string& indent, const std::string& rest) {
  return indent + "- " + d->Node->Name + rest + " id: " + d->Node->IdString() + " \n";
}

TEST(CliTest, PrintTreeWritesTheIndentedLines) {
  Tree t;
  SchemaNode* box =
      t.Add(nullptr, "app.js", CustomNodeSchemaType::kTrustBoundaryNode, CustomNodeType::kEmpty);
  SchemaNode* handler = t.Add(box, "handler (router)", CustomNodeSchemaType::kProcessNode,
                              CustomNodeType::kRouter, {"Hash", "String"}, "2:1");
  SchemaNode* db =
      t.Add(handler, "db", CustomNodeSchemaType::kDatastoreNode, CustomNodeType::kCall, {}, "7:13");
  // The percent sign has to come out literally, so the name must not be used as a format string.
  SchemaNode* other =
      t.Add(box, "100% other", CustomNodeSchemaType::kProcessNode, CustomNodeType::kCall);
  other->KnownChildren[db->Id] = db;  // db reached again from here

  std::string want = "\n" + Line(box, "", " [trustBoundaryNode, ] ([]) ") +
                     Line(handler, "  ", " [processNode, Router] ([Hash String]) 2:1") +
                     Line(db, "    ", " [datastoreNode, Call] ([]) 7:13") +
                     Line(other, "  ", " [processNode, Call] ([]) ") +
                     "    - db...(wrapped) id: " + db->Node->IdString() + "\n";
  EXPECT_EQ(PrintTree(box, "\n", ""), want);
  // The second argument is put in front of the result as it is, and the third is the indent of the
  // starting node.
  EXPECT_EQ(PrintTree(db, "x", "  "), "x" + Line(db, "  ", " [datastoreNode, Call] ([]) 7:13"));
}

// Names and attributes come from source text: each node stays on its line
// and no escape sequence reaches the terminal.
TEST(CliTest, PrintTreeEscapesControlCharactersOfNames) {
  Tree t;
  SchemaNode* box =
      t.Add(nullptr, "app.js", CustomNodeSchemaType::kTrustBoundaryNode, CustomNodeType::kEmpty);
  SchemaNode* route = t.Add(box, "/a\x1b]0;t\x07\nb", CustomNodeSchemaType::kProcessNode,
                            CustomNodeType::kRoute, {"x\x1b[2J"});
  // The route is now both a child and a known child, so it appears twice: first as the short
  // wrapped line, then in full.
  box->KnownChildren[route->Id] = route;
  const std::string id = route->Node->IdString();
  EXPECT_EQ(PrintTree(box, "", ""),
            Line(box, "", " [trustBoundaryNode, ] ([]) ") +
                "  - /a\\x1b]0;t\\x07\\x0ab...(wrapped) id: " + id +
                "\n  - /a\\x1b]0;t\\x07\\x0ab [processNode, Route] ([x\\x1b[2J])  id: " + id +
                " \n");
}

TEST(CliTest, PrintTreeShowsSharedNodesUnderEachParentAndEndsOnCycles) {
  Tree t;
  SchemaNode* box =
      t.Add(nullptr, "box", CustomNodeSchemaType::kTrustBoundaryNode, CustomNodeType::kEmpty);
  SchemaNode* a = t.Add(box, "a", CustomNodeSchemaType::kProcessNode, CustomNodeType::kCall);
  SchemaNode* b = t.Add(box, "b", CustomNodeSchemaType::kProcessNode, CustomNodeType::kCall);
  SchemaNode* group =
      t.Add(a, "group", CustomNodeSchemaType::kExternalEntityNode, CustomNodeType::kEmpty);
  // Both parents must show the group in full, so remembering every printed node and skipping it
  // later would fail here. The link back to box, an ancestor of a, adds no line at all.
  b->Child.push_back(group);  // a group node hangs under two parents
  a->Child.push_back(box);    // a cycle back to the top
  std::string tree = PrintTree(box, "", "");
  EXPECT_EQ(tree, Line(box, "", " [trustBoundaryNode, ] ([]) ") +
                      Line(a, "  ", " [processNode, Call] ([]) ") +
                      Line(group, "    ", " [externalEntityNode, ] ([]) ") +
                      Line(b, "  ", " [processNode, Call] ([]) ") +
                      Line(group, "    ", " [externalEntityNode, ] ([]) "));

  // A chain deeper than the bound (and closed into a cycle) prints down to
  // the bound and one line for what lies below.
  SchemaNode* top = t.Add(nullptr, "c", CustomNodeSchemaType::kProcessNode, CustomNodeType::kCall);
  SchemaNode* last = top;
  for (int i = 0; i < 100000; ++i) {
    last = t.Add(last, "c", CustomNodeSchemaType::kProcessNode, CustomNodeType::kCall);
  }
  // The chain is closed far below the bound, so it is the depth limit that ends the printing, not
  // the cycle.
  last->Child.push_back(top);
  std::string deep = PrintTree(top, "", "");
  // Depths 0 to kMaxTreeDepth give kMaxTreeDepth + 1 lines and the cut adds one. With a bound of 3
  // that would be four node lines plus a cut line indented by 8 blanks, five newlines in all.
  EXPECT_EQ(std::count(deep.begin(), deep.end(), '\n'), kMaxTreeDepth + 2);
  std::string cut = std::string(2 * (kMaxTreeDepth + 1), ' ') + "- ... (deeper levels left out)\n";
  EXPECT_TRUE(deep.ends_with(cut));
}

}  // namespace
}  // namespace tarvex::parts::analyzer::usecase::cli

#include "internal/parts/analyzer/usecase/cli/cli.h"

#include <fmt/format.h>

#include <algorithm>
#include <tuple>
#include <unordered_set>
#include <utility>
#include <vector>

#include "internal/infrastructure/monitoring/logs/logs.h"
#include "tools/terminal_text.h"

namespace tarvex::parts::analyzer::usecase::cli {

namespace {

// Reads one line without its line ending (a line feed, and a carriage return
// just before it). False at end of input before any byte, on a read failure,
// and for a line longer than kMaxFunctionLine bytes.
[[nodiscard]] bool ReadLine(std::istream& in, std::string& line) {
  line.clear();
  std::streambuf* buf = in.rdbuf();
  if (buf == nullptr || !in.good()) return false;
  bool any = false;
  try {
    for (;;) {
      int c = buf->sbumpc();
      if (c == std::char_traits<char>::eof()) {
        in.setstate(std::ios::eofbit);
        break;
      }
      any = true;
      if (c == '\n') break;
      // One byte more than the limit may still be the carriage return of
      // the line ending.
      if (line.size() > kMaxFunctionLine) return false;
      line.push_back(static_cast<char>(c));
    }
  } catch (...) {
    in.setstate(std::ios::badbit);
    return false;
  }
  if (!any) return false;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line.size() <= kMaxFunctionLine;
}

std::string AttributeList(const std::vector<std::string>& names) {
  std::string out = "[";
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out.push_back(' ');
    tools::AppendEscapedTerminal(out, names[i]);
  }
  out.push_back(']');
  return out;
}

// A node's name as a line of the tree shows it: taken from source text, it
// may hold anything.
std::string NameOf(const model::CustomNode* node) {
  return node != nullptr ? tools::EscapeTerminal(node->Name) : std::string();
}

}  // namespace

FunctionName ParseFunctionName(std::string_view text) {
  size_t dot = text.find('.');
  if (dot == std::string_view::npos) return {};
  std::string_view rest = text.substr(dot + 1);
  return {std::string(text.substr(0, dot)), std::string(rest.substr(0, rest.find('.')))};
}

const model::DeclarationInfo* FindDeclaration(const Declarations& declarations,
                                              std::string_view text) {
  FunctionName name = ParseFunctionName(text);
  auto it = declarations.find(name.Identifier);
  if (it == declarations.end()) return nullptr;
  auto scope = it->second.find(name.Scope);
  if (scope == it->second.end()) return nullptr;
  return &scope->second;
}

bool DetectFunctionsInDeclarations(const Declarations& declarations, const TSTree* file_tree) {
  if (file_tree == nullptr) return false;
  std::vector<std::pair<const std::string*, const std::string*>> found;  // scope, identifier
  for (const auto& [identifier, scopes] : declarations) {
    for (const auto& [scope, info] : scopes) {
      const model::CustomNode* node = info.Node;
      if (node == nullptr || node->Type != model::CustomNodeType::kFunctionDeclaration) continue;
      if (!node->HasNode() || node->Node.tree != file_tree) continue;
      found.emplace_back(&scope, &identifier);
    }
  }
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
    return std::tie(*a.first, *a.second) < std::tie(*b.first, *b.second);
  });
  for (const auto& [scope, identifier] : found) logs::InfoF("{}.{}", *scope, *identifier);
  return !found.empty();
}

bool PrintFunctions(const Declarations& declarations, const TSTree* file_tree) {
  logs::Info("Listing detected functions...");
  if (DetectFunctionsInDeclarations(declarations, file_tree)) {
    logs::Info("Function detection finished!");
    return true;
  }
  logs::Info("No function declarations detected within the file.");
  return false;
}

bool ScanFunctionFromCli(std::string& function, const Declarations& declarations, std::istream& in,
                         std::ostream& out) {
  std::string line;
  for (;;) {
    out << "Specify the function name: " << std::flush;
    if (!ReadLine(in, line)) return false;
    function = line;
    if (line == "q") return false;
    if (FindDeclaration(declarations, line) != nullptr) return true;
    logs::Info("Failed to detect function within the file");
    logs::Info("press <q> to exit");
  }
}

std::string PrintTree(const model::SchemaNode* node, std::string text, std::string_view indent) {
  if (node == nullptr) return text;
  // Depth-first with an explicit path: a node already on the path from the
  // top (a cycle) is not entered again; a node listed under several parents
  // shows under each.
  struct Frame {
    const model::SchemaNode* node;
    size_t next;  // the next child to visit
  };
  std::vector<Frame> path;
  std::unordered_set<const model::SchemaNode*> on_path;
  std::vector<const model::SchemaNode*> wrapped;
  auto enter = [&](const model::SchemaNode* d) {
    std::string pad(indent);
    pad.append(2 * path.size(), ' ');
    const model::CustomNode* n = d->Node;
    fmt::format_to(std::back_inserter(text), "{}- {} [{}, {}] ({}) {} id: {} \n", pad, NameOf(n),
                   n ? model::ToString(n->SchemaType) : std::string_view(),
                   n ? model::ToString(n->Type) : std::string_view(), AttributeList(d->Attributes),
                   d->SchemaLocation, n ? n->IdString() : d->Id);
    wrapped.clear();
    for (const auto& [id, w] : d->KnownChildren) {
      if (w != nullptr) wrapped.push_back(w);
    }
    std::sort(wrapped.begin(), wrapped.end(),
              [](const model::SchemaNode* a, const model::SchemaNode* b) { return a->Id < b->Id; });
    for (const model::SchemaNode* w : wrapped) {
      const model::CustomNode* wn = w->Node;
      fmt::format_to(std::back_inserter(text), "{}  - {}...(wrapped) id: {}\n", pad, NameOf(wn),
                     wn ? wn->IdString() : w->Id);
    }
    path.push_back({d, 0});
    on_path.insert(d);
  };
  enter(node);
  while (!path.empty()) {
    Frame& top = path.back();
    if (top.next < top.node->Child.size()) {
      if (path.size() > kMaxTreeDepth) {
        // Lines grow with the depth; a deeper subtree gets one line.
        top.next = top.node->Child.size();
        text.append(indent).append(2 * path.size(), ' ').append("- ... (deeper levels left out)\n");
        continue;
      }
      const model::SchemaNode* child = top.node->Child[top.next++];
      if (child != nullptr && !on_path.contains(child)) enter(child);
      continue;
    }
    on_path.erase(top.node);
    path.pop_back();
  }
  return text;
}

}  // namespace tarvex::parts::analyzer::usecase::cli

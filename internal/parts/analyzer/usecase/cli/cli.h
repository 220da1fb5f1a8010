// Console functions of the analysis: the listing of a file's functions, the
// prompt that chooses one of them, and the text tree of a finished diagram.
// The listing and the tree's lines go through the logger; the prompt writes
// on standard output and reads standard input (both replaceable for tests).
#pragma once

#include <tree_sitter/api.h>

#include <iostream>
#include <string>
#include <string_view>
#include <unordered_map>

#include "internal/domain/model/analysis.h"
#include "internal/domain/model/schema.h"

namespace tarvex::parts::analyzer::usecase::cli {

// Identifier -> scope name -> declaration, as an analysis holds them.
using Declarations = model::DeclarationTable;

// A function name as the listing prints it and the prompt takes it: the
// scope, a dot and the identifier (".main" for a module-level "main").
struct FunctionName {
  std::string Scope;
  std::string Identifier;
};
// Splits a typed name at its dots: the first piece is the scope, the second
// the identifier, further pieces are ignored. Without a dot both are empty.
FunctionName ParseFunctionName(std::string_view text);
// The declaration a typed name stands for, or none.
const model::DeclarationInfo* FindDeclaration(const Declarations& declarations,
                                              std::string_view text);

// Logs "Listing detected functions...", the functions of the file, and then
// "Function detection finished!" (returning true) or "No function
// declarations detected within the file." (returning false).
bool PrintFunctions(const Declarations& declarations, const TSTree* file_tree);

// Logs one line "scope.identifier" for each declaration of type
// FunctionDeclaration whose syntax node belongs to file_tree (functions that
// the analysis took over from imported files are not the file's own), in
// ascending order; returns whether it logged any.
bool DetectFunctionsInDeclarations(const Declarations& declarations, const TSTree* file_tree);

// Asks "Specify the function name: " until the line names a declaration
// (returns true, `function` holding the line as typed) or the user leaves
// with "q", end of input, a read failure or a line longer than
// kMaxFunctionLine bytes (returns false). A name that is not declared logs
// "Failed to detect function within the file" and "press <q> to exit" and
// asks again.
inline constexpr size_t kMaxFunctionLine = 65536;
[[nodiscard]] bool ScanFunctionFromCli(std::string& function, const Declarations& declarations,
                                       std::istream& in = std::cin, std::ostream& out = std::cout);

// Appends to `text` the indented lines of the diagram tree below `node`: per
// node "<indent>- name [schemaType, type] ([attributes]) line:column id: <id> "
// and a line for each node reached again under another parent
// ("<indent>  - name...(wrapped) id: <id>"), children two blanks further in.
// A node listed under several parents shows under each; a node already on
// the path from `node` is not entered again, so a cycle ends there. The walk
// keeps its own stack; since every line carries its depth in blanks, the
// children of a node kMaxTreeDepth levels below `node` are replaced by one
// line "- ... (deeper levels left out)". Names and attributes, which come
// from source text, show their control characters escaped
// (tools::EscapeTerminal), so each line of the tree stays one line.
inline constexpr size_t kMaxTreeDepth = 500;
std::string PrintTree(const model::SchemaNode* node, std::string text, std::string_view indent);

}  // namespace tarvex::parts::analyzer::usecase::cli

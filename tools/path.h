// Textual path operations with slash-separated semantics: join, lexical
// clean, base and directory names, absolute and relative forms. They never
// touch the file system except Abs, which reads the working directory.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace tarvex::tools::path {

// Joins the non-empty elements with "/" and cleans the result; "" when all
// elements are empty.
std::string Join(std::initializer_list<std::string_view> elems);
inline std::string Join(std::string_view a, std::string_view b) { return Join({a, b}); }

// Shortest equivalent path by purely lexical processing: repeated slashes
// collapse, "." elements vanish, ".." removes the element before it (and is
// dropped at the root of an absolute path); "" becomes ".".
std::string Clean(std::string_view p);

// Last element after trailing slashes are removed: Base("src/") is "src",
// Base("") and Base(".") are ".", Base("/") is "/".
std::string Base(std::string_view p);

// Everything but the last element, cleaned: Dir("a/b") is "a", Dir("b") is ".".
std::string Dir(std::string_view p);

// The extension of the last element, from its last dot: ".js"; "" when none.
std::string Ext(std::string_view p);

bool IsAbs(std::string_view p);

// Clean(Join(cwd, p)) for a relative p, Clean(p) for an absolute one. Fails
// (returns false) only when the working directory cannot be read.
[[nodiscard]] bool Abs(std::string_view p, std::string& out);
std::string AbsOrClean(std::string_view p);

// A relative path that is lexically equivalent to target when joined to base;
// false when none exists (one path absolute and the other not).
[[nodiscard]] bool Rel(std::string_view base, std::string_view target, std::string& out);

// The current working directory, "" when it cannot be read.
std::string Getwd();

// Whether p equals root or lies below it (both cleaned absolute paths).
bool IsWithin(std::string_view root, std::string_view p);

}  // namespace tarvex::tools::path

// Decoding YAML documents into the program's records: the rule and keyword
// files and the repository file. One way to read a document, its texts,
// flags, lists and mappings, and one form of error, which names the place in
// the document counted from 1:
//
//   yaml: line 3, column 14: "include" must be a list of texts
//
// The YAML reader's own syntax errors take the same form.
#pragma once

#include <yaml-cpp/yaml.h>

#include <exception>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/domain/model/errors.h"

namespace tarvex::tools::yaml {

// Thrown by the helpers below while a document is decoded; Decode turns it
// into an error.
struct DecodeError {
  YAML::Mark Mark;
  std::string What;
};

// Stops the decoding at the node: what is wrong with it.
[[noreturn]] void Fail(const YAML::Node& node, std::string_view what);

// The text of a scalar ("true" stays "true"). A null or absent node is the
// empty text; anything else fails naming the key.
std::string Text(const YAML::Node& node, std::string_view key);

// true or false (as the YAML reader spells them). A null or absent node is
// false; anything else fails naming the key.
bool Flag(const YAML::Node& node, std::string_view key);

// Calls item(element) for every element of a list; a null or absent node has
// none, anything else fails naming the key.
template <typename Item>
void ForEachItem(const YAML::Node& node, std::string_view key, Item item);

// The texts of a list of scalars; null or absent items are empty texts.
std::vector<std::string> Texts(const YAML::Node& node, std::string_view key);

// Fails unless the node is a mapping, naming what it stands for ("a rule").
void ExpectMapping(const YAML::Node& node, std::string_view what);

// Calls take(key, value) for every entry of a mapping in document order; a
// null or absent node has none. A key that is not a text, or that stands
// twice, fails.
template <typename Take>
void ForEachEntry(const YAML::Node& node, std::string_view what, Take take);

// Parses the text as one YAML document and decodes its root node with
// decode(node) → T. Every failure of the reader or of the decoding is an
// error in the form above; nothing is thrown.
template <typename T, typename DecodeRoot>
model::Result<T> Decode(std::string_view text, DecodeRoot decode);

// --- Implementation -----------------------------------------------------------

namespace detail {
// Null, or absent from its mapping.
bool IsNone(const YAML::Node& node);
void ExpectList(const YAML::Node& node, std::string_view key);
// The text of a mapping's key, which must be a text not yet in seen.
const std::string& NewKey(const YAML::Node& key, std::set<std::string, std::less<>>& seen);
// The error of the exception being handled: a DecodeError, the YAML reader's
// exception or any other std::exception.
model::Error CurrentError();
}  // namespace detail

template <typename Item>
void ForEachItem(const YAML::Node& node, std::string_view key, Item item) {
  if (detail::IsNone(node)) return;
  detail::ExpectList(node, key);
  for (const YAML::Node& element : node) item(element);
}

template <typename Take>
void ForEachEntry(const YAML::Node& node, std::string_view what, Take take) {
  if (detail::IsNone(node)) return;
  ExpectMapping(node, what);
  std::set<std::string, std::less<>> seen;
  for (const auto& entry : node) take(detail::NewKey(entry.first, seen), entry.second);
}

template <typename T, typename DecodeRoot>
model::Result<T> Decode(std::string_view text, DecodeRoot decode) {
  try {
    return {decode(YAML::Load(std::string(text))), {}};
  } catch (...) {
    return {{}, detail::CurrentError()};
  }
}

}  // namespace tarvex::tools::yaml

/*
 * Checks yaml-cpp nodes and converts them to plain values. A node of the wrong kind makes Fail
 * throw a DecodeError carrying its position, which unwinds to Decode in the header, where
 * CurrentError turns it into a model::Error. Null and absent nodes mostly count as empty values.
 */
#include "tools/yaml.h"

#include <fmt/format.h>

namespace tarvex::tools::yaml {

namespace {

model::Error ErrorAt(const YAML::Mark& mark, std::string_view what) {
  if (mark.is_null()) return model::Error::New(fmt::format("yaml: {}", what));
  return model::Error::New(
      fmt::format("yaml: line {}, column {}: {}", mark.line + 1, mark.column + 1, what));
}

}  // namespace

namespace detail {

// IsDefined comes first because yaml-cpp throws when an invalid node is asked for its type.
bool IsNone(const YAML::Node& node) { return !node.IsDefined() || node.IsNull(); }

void ExpectList(const YAML::Node& node, std::string_view key) {
  if (!node.IsSequence()) Fail(node, fmt::format("\"{}\" must be a list", key));
}

// Keys are compared by their text, so a and "a" clash. The returned reference points into the key
// node, not into seen.
const std::string& NewKey(const YAML::Node& key, std::set<std::string, std::less<>>& seen) {
  if (!key.IsScalar()) Fail(key, "a key must be a text");
  if (!seen.insert(key.Scalar()).second)
    Fail(key, fmt::format("duplicate key \"{}\"", key.Scalar()));
  return key.Scalar();
}

// Call only inside a catch block: a bare throw with no current exception terminates the program.
// YAML::Exception must be caught before its base std::exception, or the position would be lost.
model::Error CurrentError() {
  try {
    throw;
  } catch (const DecodeError& e) {
    return ErrorAt(e.Mark, e.What);
  } catch (const YAML::Exception& e) {
    return ErrorAt(e.mark, e.msg);
  } catch (const std::exception& e) {
    return ErrorAt(YAML::Mark::null_mark(), e.what());
  }
}

}  // namespace detail

void Fail(const YAML::Node& node, std::string_view what) {
  throw DecodeError{node.IsDefined() ? node.Mark() : YAML::Mark::null_mark(), std::string(what)};
}

std::string Text(const YAML::Node& node, std::string_view key) {
  if (detail::IsNone(node)) return "";
  if (!node.IsScalar()) Fail(node, fmt::format("\"{}\" must be a text", key));
  return node.Scalar();
}

bool Flag(const YAML::Node& node, std::string_view key) {
  if (detail::IsNone(node)) return false;
  bool value = false;
  if (!node.IsScalar() || !YAML::convert<bool>::decode(node, value)) {
    Fail(node, fmt::format("\"{}\" must be true or false", key));
  }
  return value;
}

std::vector<std::string> Texts(const YAML::Node& node, std::string_view key) {
  std::vector<std::string> out;
  ForEachItem(node, key, [&](const YAML::Node& item) {
    // Checked before Text so that a nested list or mapping gets the message about the whole list.
    if (!detail::IsNone(item) && !item.IsScalar()) {
      Fail(item, fmt::format("\"{}\" must be a list of texts", key));
    }
    out.push_back(Text(item, key));
  });
  return out;
}

void ExpectMapping(const YAML::Node& node, std::string_view what) {
  if (!node.IsMap()) Fail(node, fmt::format("{} must be a mapping", what));
}

}  // namespace tarvex::tools::yaml

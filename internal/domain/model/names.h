// Names of the analysis tables, held and hashed so that long ones cost no
// more than short ones.
//
// Most names are short (an identifier, a dotted path), but a binder may take
// the whole text of an expression for one (the called part of `a.b(x).c(y)`,
// the right side of `a = b = c`). In a chain each link's text holds the next
// one's, so names copied and hashed at every link would cost time and memory
// in the square of the chain's length. Hence:
//   - a text of at most kLongName bytes is hashed as std::hash hashes strings
//     (so tables of such names keep the order they always had) and held as a
//     copy;
//   - a longer text is hashed with a polynomial hash, which TextHashes gives
//     for any piece of a text in a few steps once it has read the text, and a
//     table key (Name) may hold it as a view of a text kept elsewhere.
// Searching a table with a text one holds as a view goes through a
// HashedText, so the table never hashes a long text again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tarvex::model {

// Texts longer than this are long names.
inline constexpr size_t kLongName = 4096;

// The hash of a text in the name tables: std::hash's for a short text, the
// polynomial hash of its bytes for a long one (in time linear in its length).
size_t HashName(std::string_view text);
// The bytes of long texts read for their hashes on the calling thread so far,
// by HashName and TextHashes (a measure of work for tests).
size_t LongNameBytesHashed();

// Whether the view lies within the text.
bool LiesWithin(std::string_view piece, std::string_view text);

// A text and its hash (HashName's value), made once.
struct HashedText {
  std::string_view text;
  size_t hash = 0;
};

// The hashes of the pieces of one text. Reads the text once, when first asked
// about a long piece (keeping a hash for every 16th byte); then gives the hash
// of any piece in a few steps. The text must outlive it. Not safe for use by
// several threads at once.
class TextHashes {
 public:
  explicit TextHashes(std::string_view text) : text_(text) {}
  // The piece with HashName's hash of it; any text that does not lie within
  // this one is hashed by HashName.
  HashedText Hash(std::string_view piece);

 private:
  static constexpr size_t kStep = 16;
  uint64_t prefix(size_t end) const;  // the hash of the text's first `end` bytes

  std::string_view text_;
  std::vector<uint64_t> checkpoints_;  // of the first 0, 16, 32, ... bytes
};

// A key of a name table: its own copy of the text, or a view of a text that
// must outlive it (Name::View); its hash made once.
class Name {
 public:
  // A copy of the text; implicit, so that a table of names is written and
  // searched like a table of strings.
  Name(std::string text)  // NOLINT(google-explicit-constructor)
      : own_(std::move(text)), hash_(HashName(own_)) {}
  Name(std::string_view text) : Name(std::string(text)) {}  // NOLINT(google-explicit-constructor)
  Name(const char* text) : Name(std::string(text)) {}       // NOLINT(google-explicit-constructor)
  // A view of the text, which must outlive the name.
  static Name View(HashedText text) { return Name(text, true); }
  // A copy of the text, with the hash it comes with.
  static Name Copy(HashedText text) { return Name(text, false); }

  std::string_view view() const { return viewed_ ? viewed_text_ : std::string_view(own_); }
  size_t hash() const { return hash_; }
  bool operator==(const Name& other) const { return view() == other.view(); }
  bool operator==(std::string_view other) const { return view() == other; }

 private:
  Name(HashedText text, bool view)
      : own_(view ? std::string() : std::string(text.text)),
        viewed_text_(view ? text.text : std::string_view()),
        viewed_(view),
        hash_(text.hash) {}

  std::string own_;
  std::string_view viewed_text_;
  bool viewed_ = false;
  size_t hash_ = 0;
};

// Hash and equality of the name tables, for stored texts and for every form a
// name is searched with. The hash is not declared noexcept, so that the tables
// keep each key's hash beside it and never hash a key again.
struct NameHash {
  using is_transparent = void;
  size_t operator()(std::string_view text) const { return HashName(text); }
  size_t operator()(const std::string& text) const { return HashName(text); }
  size_t operator()(const char* text) const { return HashName(text); }
  size_t operator()(const Name& name) const { return name.hash(); }
  size_t operator()(const HashedText& text) const { return text.hash; }
};

struct NameEqual {
  using is_transparent = void;
  template <typename A, typename B>
  bool operator()(const A& a, const B& b) const {
    return TextOf(a) == TextOf(b);
  }

 private:
  static std::string_view TextOf(std::string_view text) { return text; }
  static std::string_view TextOf(const std::string& text) { return text; }
  static std::string_view TextOf(const char* text) { return text; }
  static std::string_view TextOf(const Name& name) { return name.view(); }
  static std::string_view TextOf(const HashedText& text) { return text.text; }
};

// A table by name, searchable with any form of a name.
template <typename V>
using NameMap = std::unordered_map<std::string, V, NameHash, NameEqual>;

}  // namespace tarvex::model

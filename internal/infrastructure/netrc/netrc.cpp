/*
 * Reads netrc text into entries that carry their byte ranges, and edits the text by cutting and
 * joining at those ranges. A scanner yields words and counts lines, and the parser pairs the words
 * into keys and values. An edit builds a new text and parses it again, so text, ranges and macro
 * state are replaced together. A change stays in memory until it is saved.
 */
#include "internal/infrastructure/netrc/netrc.h"

#include <fmt/format.h>

#include <optional>

#include "tools/os.h"
#include "tools/read_file.h"

namespace tarvex::netrc {

namespace {

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// An empty word passes, so SetMachine tests names and keys for emptiness itself.
bool IsSingleWord(std::string_view word) {
  for (char c : word) {
    if (IsSpace(c)) return false;
  }
  return true;
}

struct Word {
  size_t begin = 0;
  size_t end = 0;
  int line = 1;
};

class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) {}

  bool Next(Word& word) {
    while (pos_ < text_.size() && IsSpace(text_[pos_])) {
      // SkipLine leaves the line feed in place so that it is counted here; SkipMacro steps over
      // its own and counts them itself.
      if (text_[pos_] == '\n') ++line_;
      ++pos_;
    }
    if (pos_ >= text_.size()) return false;
    word.begin = pos_;
    word.line = line_;
    while (pos_ < text_.size() && !IsSpace(text_[pos_])) ++pos_;
    word.end = pos_;
    return true;
  }

  // Skips to the end of the current line (the line feed stays).
  void SkipLine() {
    while (pos_ < text_.size() && text_[pos_] != '\n') ++pos_;
  }

  // Skips the rest of a "macdef" line and the macro body up to and including
  // the first empty (or blank) line. False when the text ends first.
  bool SkipMacro() {
    SkipLine();
    if (pos_ >= text_.size()) return false;
    ++pos_;
    ++line_;
    while (pos_ < text_.size()) {
      size_t eol = text_.find('\n', pos_);
      std::string_view line = text_.substr(pos_, eol == std::string_view::npos ? eol : eol - pos_);
      bool blank = line.find_first_not_of(" \t\r") == std::string_view::npos;
      // A last line without a line feed cannot close the macro, even when it is blank.
      if (eol == std::string_view::npos) {
        pos_ = text_.size();
        return false;
      }
      pos_ = eol + 1;
      ++line_;
      if (blank) return true;
    }
    return false;
  }

  int Line() const { return line_; }

 private:
  std::string_view text_;
  size_t pos_ = 0;
  int line_ = 1;
};

}  // namespace

std::string Machine::Get(std::string_view key) const {
  for (const auto& [k, v] : Values) {
    if (k == key) return v;
  }
  return "";
}

Netrc::Netrc(std::string path) : path_(std::move(path)) {}

model::Result<Netrc> Netrc::Parse(std::string path, std::string text) {
  Netrc n(std::move(path));
  n.text_ = std::move(text);
  auto fail = [&](int line, std::string_view what) -> model::Result<Netrc> {
    std::string where = n.path_.empty() ? "netrc" : "netrc file " + n.path_;
    return {{}, model::Error::New(fmt::format("{}: line {}: {}", where, line, what))};
  };
  // Scanner and view look into n.text_, so the text is moved in first and must not change while
  // the loop runs.
  std::string_view text_view = n.text_;
  Scanner scanner(text_view);
  std::optional<Machine> current;
  std::optional<std::pair<std::string, int>> key;  // a key read without its value
  auto close = [&] {
    if (current) n.machines_.push_back(std::move(*current));
    current.reset();
  };
  Word w;
  while (scanner.Next(w)) {
    std::string_view word = text_view.substr(w.begin, w.end - w.begin);
    // These words win even where a value is due: "password machine" fails as a key without a
    // value.
    if (word == "machine" || word == "default" || word == "macdef") {
      if (key) return fail(key->second, "a key without a value");
      close();
      if (word == "default") {
        current = Machine{"", true, {}, w.begin, w.end};
        continue;
      }
      Word name;
      if (!scanner.Next(name)) return fail(w.line, "a name is missing");
      if (word == "machine") {
        current = Machine{std::string(text_view.substr(name.begin, name.end - name.begin)),
                          false,
                          {},
                          w.begin,
                          name.end};
      } else {
        // The last macro decides the flag, since an unclosed one runs to the end of the text.
        n.open_macro_ = !scanner.SkipMacro();
      }
      continue;
    }
    // Only where a key may start: with a key pending, a word such as "#abc" is its value.
    if (!key && word.front() == '#') {
      scanner.SkipLine();
      continue;
    }
    if (!current) return fail(w.line, "a word outside of an entry");
    if (!key) {
      key.emplace(std::string(word), w.line);
      continue;
    }
    current->Values.emplace_back(std::move(key->first), std::string(word));
    // The entry ends at its last value, so a comment after that survives a replacement, while one
    // between pairs is inside the range.
    current->End = w.end;
    key.reset();
  }
  if (key) return fail(key->second, "a key without a value");
  close();
  return {std::move(n), {}};
}

// The result points into machines_, so it must not be used after a successful SetMachine, which
// replaces that vector.
const Machine* Netrc::FindMachine(std::string_view name) const {
  for (const auto& m : machines_) {
    if (!m.IsDefault && m.Name == name) return &m;
  }
  return nullptr;
}

model::Error Netrc::SetMachine(std::string_view name, const Pairs& values) {
  bool words = !name.empty() && IsSingleWord(name);
  for (const auto& [k, v] : values)
    words = words && !k.empty() && IsSingleWord(k) && IsSingleWord(v);
  if (!words) return model::Error::New("netrc: a name, key or value is not a single word");
  std::string entry = fmt::format("machine {}\n", name);
  for (const auto& [k, v] : values) entry += fmt::format("  {} {}\n", k, v);

  std::string text;
  if (const Machine* m = FindMachine(name)) {
    // The entry's own line end goes with it; what else follows on its last
    // line stays.
    size_t after = m->End;
    // The new entry brings its own line feed. With "machine a k v  \nmachine b", the two blanks
    // and the line feed go too, so no empty line is left; before a trailing comment the blanks
    // stay.
    size_t p = after;
    while (p < text_.size() && (text_[p] == ' ' || text_[p] == '\t' || text_[p] == '\r')) ++p;
    if (p == text_.size()) {
      after = p;
    } else if (text_[p] == '\n') {
      after = p + 1;
    }
    text = text_.substr(0, m->Begin) + entry + text_.substr(after);
  } else {
    text = text_;
    if (!text.empty() && text.back() != '\n') text.push_back('\n');
    // A macro body is ended by an empty line, or it would swallow the entry.
    auto [before, err] = Parse(path_, text);
    // After "macdef m\n  x\n" one more line feed makes the empty line that closes the body.
    if (!err && before.open_macro_) text.push_back('\n');
    text += entry;
  }
  // Parsing the result checks it and gives fresh ranges; on an error this object keeps its old
  // text and entries.
  auto [updated, err] = Parse(path_, std::move(text));
  if (err) return err;
  *this = std::move(updated);
  return {};
}

model::Error Netrc::Save() const {
  return tools::WriteFileAtomic(path_, text_, tools::kUserSecretFile);
}

model::Result<Netrc> ParseFile(const std::string& path) {
  auto [text, err] = tools::ReadFile(path, tools::kNoProject);
  if (err) return {{}, err};
  // The path goes along so that parse errors can name it and Save writes back to it.
  return Netrc::Parse(path, std::move(text));
}

}  // namespace tarvex::netrc

/*
 * Settles a language in two stages: the name's extension is looked up in the tables, and only a
 * name without one falls back to the interpreter on the "#!" line. An extension that no table
 * knows ends the search with an empty answer, so the content is not consulted for it. NeedsContent
 * applies the same extension test, which lets a caller skip reading the file.
 */
#include "tools/language_detector.h"

#include <array>
#include <cctype>
#include <span>

#include "internal/domain/model/language_table.h"
#include "tools/strings.h"

namespace tarvex::tools {

namespace {

// Extensions of languages the analysis does not support.
constexpr std::array<model::LanguageExtension, 9> kOtherExtensions = {{
    {"TSX", ".tsx"},
    {"JSX", ".jsx"},
    {"JSON", ".json"},
    {"Markdown", ".md"},
    {"Text", ".txt"},
    {"YAML", ".yaml"},
    {"YAML", ".yml"},
    {"HTML", ".html"},
    {"Shell", ".sh"},
}};

// The text from the last dot of the last path element on; empty when none.
std::string_view Extension(std::string_view name) {
  // Scans backwards, so "a.tar.gz" gives ".gz", and the stop at a slash keeps "conf.d/run" without
  // an extension. A leading dot counts too: ".bashrc" is all extension.
  for (size_t i = name.size(); i > 0; --i) {
    char c = name[i - 1];
    if (c == '/') break;
    if (c == '.') return name.substr(i - 1);
  }
  return {};
}

// Extensions compared without regard to case.
std::string_view ByExtension(std::string_view ext) {
  // The first match wins, so an extension listed twice takes its language from the earlier table.
  const std::span<const model::LanguageExtension> tables[] = {
      model::kRecordExtensions, model::kDetectedExtensions, kOtherExtensions};
  for (std::span<const model::LanguageExtension> table : tables) {
    for (const auto& [language, extension] : table) {
      if (EqualFold(extension, ext)) return language;
    }
  }
  return {};
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The words of the "#!" line: the interpreter and its arguments.
std::string_view NextWord(std::string_view& rest) {
  // Consumes the word from rest, so repeated calls walk the line; an empty word means the line is
  // used up.
  size_t i = 0;
  while (i < rest.size() && IsBlank(rest[i])) ++i;
  size_t j = i;
  while (j < rest.size() && !IsBlank(rest[j])) ++j;
  std::string_view word = rest.substr(i, j - i);
  rest.remove_prefix(j);
  return word;
}

std::string_view LastElement(std::string_view p) {
  size_t slash = p.rfind('/');
  return slash == std::string_view::npos ? p : p.substr(slash + 1);
}

// The interpreter that a "#!" line names, through `env` when it is used.
std::string_view Interpreter(std::string_view content) {
  if (content.substr(0, 2) != "#!") return {};
  std::string_view line = content.substr(2);
  // Without a newline, find gives npos and substr keeps the whole text.
  line = line.substr(0, line.find('\n'));
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  std::string_view program = LastElement(NextWord(line));
  if (program != "env") return program;
  // env [-S] [-flags] [NAME=value ...] program
  while (true) {
    std::string_view word = NextWord(line);
    if (word.empty()) return {};
    // For "env -S A=1 /usr/bin/python3 -u" this skips "-S" and "A=1", and the result is "python3".
    if (word.front() == '-' || word.find('=') != std::string_view::npos) continue;
    return LastElement(word);
  }
}

bool IsPython(std::string_view program) {
  if (program.substr(0, 6) != "python") return false;
  // Accepts "python", "python3" and "python3.11", but not "python3-config". The cast is needed
  // because isdigit is undefined for negative char values.
  for (char c : program.substr(6)) {
    if (!std::isdigit(static_cast<unsigned char>(c)) && c != '.') return false;
  }
  return true;
}

std::string_view ByInterpreter(std::string_view program) {
  if (program == "node" || program == "nodejs") return "JavaScript";
  if (IsPython(program)) return "Python";
  if (program == "sh" || program == "bash" || program == "zsh" || program == "dash" ||
      program == "ksh") {
    return "Shell";
  }
  return {};
}

}  // namespace

std::string_view DetectLanguage(std::string_view filename, std::string_view content) {
  std::string_view ext = Extension(filename);
  if (!ext.empty()) return ByExtension(ext);
  return ByInterpreter(Interpreter(content));
}

std::string_view DetectLanguageByName(std::string_view filename) {
  return ByExtension(Extension(filename));
}

bool NeedsContent(std::string_view filename) { return Extension(filename).empty(); }

}  // namespace tarvex::tools

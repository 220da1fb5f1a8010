/*
 * Derives attribute names from the text of a string literal, first by running compiled patterns on
 * it and then by searching it for algorithm names. The tables are function-local statics, each
 * built at its first use, or ahead of time by InitTables, and only read after that. Compile ends
 * the process on a bad pattern, so code that gets a detector need not check its Pattern.
 */
#include "internal/domain/model/attributes.h"

#include <cstdio>
#include <cstdlib>

#include "internal/domain/model/parser.h"

namespace tarvex::model {

namespace {

std::unique_ptr<RE2> Compile(const char* pattern) {
  auto re = std::make_unique<RE2>(pattern, RE2::Quiet);
  if (!re->ok()) {
    std::fprintf(stderr, "invalid start-up pattern %s: %s\n", pattern, re->error().c_str());
    std::abort();
  }
  return re;
}

}  // namespace

const std::vector<StringDetector>& StringDetectors() {
  // The vector is allocated once and not deleted, so references to it stay valid even while other
  // statics are destroyed at exit.
  static const std::vector<StringDetector>* detectors = [] {
    auto* d = new std::vector<StringDetector>();
    const std::pair<const char*, const char*> table[] = {
        {"Url", R"(https?:\/\/[a-zA-Z0-9.-]+\.[a-zA-Z]{2,}(:[0-9]+)?(\/[^\s]*)?)"},
        {"Query string",
         R"(https?:\/\/[a-zA-Z0-9.-]+\.[a-zA-Z]{2,}(:[0-9]+)?(\/[^\s]*)?\?(?:([^=&]+)(?:=([^&]*))?)?)"},
        {"SHA", R"(\b([a-fA-F0-9]{40}|[a-fA-F0-9]{64}|[a-fA-F0-9]{96}|[a-fA-F0-9]{128})\b)"},
        {"SHA", R"(\bsha[ -]?[0-9]+\b)"},
        {"MD5", R"(([a-fA-F\d]{32}))"},
        {"RSA", R"(-----BEGIN RSA[^\n]*)"},
        {"DES", R"(([a-fA-F\d]{16}))"},
        {"3DES", R"(([a-fA-F\d]{48}))"},
        {"AES", R"(([a-fA-F\d]{32}))"},
        {"Blowfish", R"(([a-fA-F\d]{32}))"},
        {"Twofish", R"(([a-fA-F\d]{32}))"},
    };
    for (const auto& [name, pattern] : table) d->push_back({name, Compile(pattern)});
    return d;
  }();
  return *detectors;
}

const std::vector<std::string>& CryptoKeywords() {
  static const std::vector<std::string> keywords = {
      "md5",         "rsa",        "3des",     "aes",     "blowfish", "hmac",     "twofish",
      "aes-128",     "aes-192",    "aes-256",  "dh-1024", "dh-2048",  "dh-3072",  "dh-4096",
      "dsa-1024",    "dsa-2048",   "dsa-3072", "ecc-160", "ecc-224",  "ecc-256",  "ecc-384",
      "ecc-521",     "ecdsa",      "rc4",      "rc5",     "rc6",      "rsa-1024", "rsa-2048",
      "rsa-3072",    "rsa-4096",   "sha-1",    "sha-224", "sha-256",  "sha-384",  "sha-512",
      "sha-512/224", "sha-512/256"};
  return keywords;
}

// std::less<> lets callers look up a std::string_view without building a std::string.
const std::map<std::string, std::string, std::less<>>& VariableTypeAttributes() {
  static const std::map<std::string, std::string, std::less<>> table = {{"true", "Boolean"},
                                                                        {"false", "Boolean"},
                                                                        {"number", "Integer"},
                                                                        {"string", "String"},
                                                                        {"array", "Array"}};
  return table;
}

std::vector<std::string> StringLiteralAttributes(std::string_view literal) {
  auto is_quote = [](char c) { return c == '"' || c == '\'' || c == '`'; };
  while (!literal.empty() && is_quote(literal.front())) literal.remove_prefix(1);
  while (!literal.empty() && is_quote(literal.back())) literal.remove_suffix(1);
  std::vector<std::string> out;
  re2::StringPiece piece(literal.data(), literal.size());
  // PartialMatch finds a pattern anywhere in the text, so one literal can give several names: 32
  // hex digits alone give MD5, DES, AES, Blowfish and Twofish, DES because 16 of the digits are
  // enough for it.
  for (const StringDetector& d : StringDetectors()) {
    if (RE2::PartialMatch(piece, *d.Pattern)) out.push_back(d.Name);
  }
  // The detectors above saw the text in its own case; only the keyword search uses this lowered
  // copy, and only ASCII letters change.
  std::string lower(literal);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  for (const std::string& k : CryptoKeywords()) {
    // A longer keyword does not hide a shorter one inside it: "AES-256" gives "aes" and then
    // "aes-256".
    if (lower.find(k) != std::string::npos) out.push_back(k);
  }
  return out;
}

void InitTables() {
  (void)StringDetectors();
  (void)CryptoKeywords();
  (void)VariableTypeAttributes();
  (void)GetLanguages();
}

}  // namespace tarvex::model

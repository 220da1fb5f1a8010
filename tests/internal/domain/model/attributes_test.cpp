#include "internal/domain/model/attributes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "internal/domain/model/errors.h"
#include "internal/domain/model/parser.h"

namespace tarvex::model {
namespace {

std::set<std::string> Attrs(std::string_view literal) {
  auto v = StringLiteralAttributes(literal);
  return {v.begin(), v.end()};
}

TEST(StringDetectorsTest, Table) {
  EXPECT_EQ(StringDetectors().size(), 11u);
  EXPECT_EQ(CryptoKeywords().size(), 37u);
  using S = std::set<std::string>;
  const std::string hex32(32, 'a');
  const S five = {"MD5", "AES", "Blowfish", "Twofish", "DES"};
  EXPECT_EQ(Attrs("'" + hex32 + "'"), five);
  S forty = five;
  forty.insert("SHA");
  EXPECT_EQ(Attrs(std::string(40, 'b')), forty);
  S fortyeight = five;
  fortyeight.insert("3DES");
  EXPECT_EQ(Attrs(std::string(48, 'c')), fortyeight);
  EXPECT_EQ(Attrs("sha256"), S({"SHA"}));
  EXPECT_EQ(Attrs("SHA256"), S());
  EXPECT_EQ(Attrs("\"https://api.example.com/x?key=1\""), S({"Url", "Query string"}));
  EXPECT_EQ(Attrs("`https://api.example.com/x`"), S({"Url"}));
  EXPECT_EQ(Attrs("use AES-256 please"), S({"aes", "aes-256"}));
  EXPECT_EQ(Attrs("-----BEGIN RSA PRIVATE KEY-----"), S({"RSA", "rsa"}));
}

TEST(StringDetectorsTest, VariableTypes) {
  const auto& t = VariableTypeAttributes();
  EXPECT_EQ(t.at("true"), "Boolean");
  EXPECT_EQ(t.at("false"), "Boolean");
  EXPECT_EQ(t.at("number"), "Integer");
  EXPECT_EQ(t.at("string"), "String");
  EXPECT_EQ(t.at("array"), "Array");
  EXPECT_EQ(t.count("object"), 0u);
}

TEST(LanguagesTest, RegistryRecords) {
  auto [js, err] = GetLanguage("JavaScript");
  ASSERT_FALSE(err);
  EXPECT_EQ(js->Extensions, std::vector<std::string>{".js"});
  EXPECT_EQ(js->Markers.size(), 5u);
  EXPECT_NE(js->PackageRegistries.at(0).find("/%s/latest"), std::string::npos);
  auto ts = GetLanguage("TypeScript").Value;
  EXPECT_EQ(ts->Extensions, std::vector<std::string>{".ts"});
  EXPECT_EQ(ts->AllowedRules, std::vector<std::string>{"Javascript"});
  auto py = GetLanguage("Python").Value;
  EXPECT_EQ(py->Extensions, std::vector<std::string>{".py"});
  EXPECT_EQ(py->Markers, std::vector<std::string>{"venv"});
  EXPECT_NE(py->PackageRegistries.at(0).find("/pypi/%s/json"), std::string::npos);
  for (auto name : {"javascript", "TSX", ""}) {
    auto r = GetLanguage(name);
    EXPECT_TRUE(r.Err.Is(ErrUnknownLanguage)) << name;
    EXPECT_EQ(r.Value, nullptr);
  }
  EXPECT_EQ(GetLanguages().size(), 3u);
}

// The grammars compiled in are the pinned ones.
TEST(LanguagesTest, GrammarVersionsAndCounts) {
  struct Case {
    const char* name;
    int version, symbols, fields;
  } cases[] = {
      {"JavaScript", TARVEX_GRAMMAR_JS_VERSION, TARVEX_GRAMMAR_JS_SYMBOLS,
       TARVEX_GRAMMAR_JS_FIELDS},
      {"TypeScript", TARVEX_GRAMMAR_TS_VERSION, TARVEX_GRAMMAR_TS_SYMBOLS,
       TARVEX_GRAMMAR_TS_FIELDS},
      {"Python", TARVEX_GRAMMAR_PY_VERSION, TARVEX_GRAMMAR_PY_SYMBOLS, TARVEX_GRAMMAR_PY_FIELDS},
  };
  const int want[3][3] = {{14, 267, 38}, {14, 380, 43}, {14, 270, 32}};
  for (int i = 0; i < 3; ++i) {
    const Language* l = GetLanguage(cases[i].name).Value;
    EXPECT_EQ(cases[i].version, want[i][0]) << cases[i].name;
    EXPECT_EQ(cases[i].symbols, want[i][1]) << cases[i].name;
    EXPECT_EQ(cases[i].fields, want[i][2]) << cases[i].name;
    EXPECT_EQ(static_cast<int>(ts_language_version(l->SitterLanguage)), want[i][0]);
    EXPECT_EQ(static_cast<int>(ts_language_field_count(l->SitterLanguage)), want[i][2]);
  }
}

TEST(ErrorsTest, IdentityThroughWrapping) {
  Error wrapped = Error::Wrapf(ErrParseArguments, "{}: no arguments given", ErrParseArguments);
  EXPECT_EQ(wrapped.Message(), "failed to parse arguments: no arguments given");
  EXPECT_TRUE(wrapped.Is(ErrParseArguments));
  EXPECT_FALSE(wrapped.Is(ErrInternal));
  Error twice = Error::Wrap(wrapped, "outer");
  EXPECT_TRUE(twice.Is(ErrParseArguments));
  // Same message, different value.
  EXPECT_FALSE(Error::New("internal error").Is(ErrInternal));
  EXPECT_TRUE(Error().Is(Error()));
  EXPECT_FALSE(Error());
  EXPECT_EQ(fmt::format("{}", Error()), "<nil>");
  EXPECT_EQ(fmt::format("{}", ErrIsDirectory), "is a directory");
}

}  // namespace
}  // namespace tarvex::model

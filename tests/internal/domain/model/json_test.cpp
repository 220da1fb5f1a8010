/*
 * Pins down the exact bytes WriteJson produces and the inputs ParseJson and ReadJson accept. The
 * writing tests compare whole strings, while the reading tests check both the error and the value
 * left behind. Counted has a from_json overload, which is how ReadMember's integer rules are
 * reached through ReadJson.
 */
#include "internal/domain/model/json.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace tarvex::model {
namespace {

TEST(JsonTest, EscapesHtmlCharactersEverywhereAndReplacesInvalidUtf8) {
  Json v = Json::object();
  v["<k&>"] = "a<b>&c";
  // Neither byte can start a UTF-8 sequence, so each becomes its own U+FFFD (ef bf bd). The valid
  // pair c3 a9 below passes through unchanged.
  v["bytes"] = std::string("ok\xff\xfe end");
  v["text"] = "caf\xc3\xa9 \"q\" \\ \n";
  v["list"] = Json::array();
  v["object"] = Json::object();
  EXPECT_EQ(WriteJson(v, JsonLayout::kCompact),
            "{\"\\u003ck\\u0026\\u003e\":\"a\\u003cb\\u003e\\u0026c\","
            "\"bytes\":\"ok\xef\xbf\xbd\xef\xbf\xbd end\","
            "\"text\":\"caf\xc3\xa9 \\\"q\\\" \\\\ \\n\",\"list\":[],\"object\":{}}");
}

TEST(JsonTest, LayoutsAndKeyOrder) {
  Json v = Json::object();
  v["z"] = 1;
  v["a"] = Json::array({"x", -2});
  v["m"] = Json::array();
  EXPECT_EQ(WriteJson(v, JsonLayout::kCompact), R"({"z":1,"a":["x",-2],"m":[]})");
  EXPECT_EQ(WriteJson(v, JsonLayout::kIndented),
            "{\n    \"z\": 1,\n    \"a\": [\n        \"x\",\n        -2\n    ],\n"
            "    \"m\": []\n}\n");
}

TEST(JsonTest, ParseReportsMalformedText) {
  auto [ok, err] = ParseJson(R"({"a":[1,"\u003c"]})");
  ASSERT_FALSE(err);
  EXPECT_EQ(ok["a"][1], "<");
  // "{} x" is a complete value with text after it. The last entry shows that reading refuses an
  // invalid byte which writing would replace.
  for (const char* bad : {"", "{", "{} x", "nul", "\"\xff\""}) {
    auto [value, bad_err] = ParseJson(bad);
    EXPECT_TRUE(bad_err) << bad;
    EXPECT_TRUE(value.is_null()) << bad;
  }
}

struct Counted {
  int count = 0;
};
void from_json(const Json& j, Counted& v) { ReadMember(j, "count", v.count); }

// The form of the number counts, not just its value: 1e2 equals 100 yet is refused. Null is
// accepted and leaves the default 0.
TEST(JsonTest, IntegerMembersTakeIntegersInRangeOnly) {
  const struct {
    const char* text;
    bool ok;
    int want;
  } cases[] = {
      {R"({"count":-2147483648})", true, INT32_MIN},
      {R"({"count":2147483647})", true, INT32_MAX},
      {R"({"count":null})", true, 0},
      {R"({"count":2147483648})", false, 0},
      {R"({"count":-2147483649})", false, 0},
      {R"({"count":99999999999999999999999})", false, 0},
      {R"({"count":-1e80})", false, 0},
      {R"({"count":1e2})", false, 0},
      {R"({"count":2.5})", false, 0},
      {R"({"count":true})", false, 0},
      {R"({"count":"3"})", false, 0},
  };
  for (const auto& c : cases) {
    Counted v;
    Error err = ReadJson(c.text, v);
    EXPECT_EQ(!err, c.ok) << c.text << ": " << err.Message();
    EXPECT_EQ(v.count, c.want) << c.text;
  }
}

}  // namespace
}  // namespace tarvex::model

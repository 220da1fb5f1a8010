/*
 * Checks that netrc text is read word by word and that changing one machine's entry leaves the
 * rest of the text as it was. Netrc::Parse turns text into machines, SetMachine replaces or
 * appends an entry, and Text gives the result to compare byte for byte. The parse errors are
 * checked for their line numbers and for not repeating words of the file.
 */
#include "internal/infrastructure/netrc/netrc.h"

#include <gtest/gtest.h>

namespace tarvex::netrc {
namespace {

const Pairs kEntry = {{"login", ""}, {"password", ""}, {"cli_token", "tok"}};
// Empty values are still written, so login and password are each followed by a lone blank.
const std::string kEntryText = "machine quelvo.io\n  login \n  password \n  cli_token tok\n";

Netrc MustParse(const std::string& text) {
  auto [n, err] = Netrc::Parse("", text);
  EXPECT_FALSE(err) << err.Message();
  return n;
}

TEST(NetrcTest, ReadsEntriesTwoWordsAtATime) {
  Netrc n = MustParse(
      "# my machines\n"
      "machine Quelvo.io cli_token wrong-case\n"
      "machine github.com\n  login octo # a comment\n  password p#ss\n"
      "macdef init\ncd /x\nmachine quelvo.io cli_token in-macro\n\n"
      "machine quelvo.io cli_token one-line machine quelvo.io cli_token second\n"
      "default login anon password x\n");
  // Counted are Quelvo.io, github.com, the two quelvo.io entries on one line and default. The
  // machine inside the macro is only macro text, which the blank line ends.
  ASSERT_EQ(n.Machines().size(), 5u);
  const Machine* q = n.FindMachine("quelvo.io");
  ASSERT_NE(q, nullptr);
  // The entry with other capitals does not match, and of the two that do, the first wins.
  EXPECT_EQ(q->Get("cli_token"), "one-line");
  const Machine* g = n.FindMachine("github.com");
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->Get("login"), "octo");
  EXPECT_EQ(g->Get("password"), "p#ss");
  EXPECT_TRUE(n.Machines().back().IsDefault);
  EXPECT_EQ(n.Machines().back().Get("login"), "anon");

  // The entry as the program writes it: the empty login and password make
  // the pairs (login, password) and (cli_token, token).
  Netrc own = MustParse(kEntryText);
  ASSERT_NE(own.FindMachine("quelvo.io"), nullptr);
  EXPECT_EQ(own.FindMachine("quelvo.io")->Get("cli_token"), "tok");
  EXPECT_EQ(own.FindMachine("quelvo.io")->Get("login"), "password");

  EXPECT_TRUE(MustParse("").Machines().empty());
}

TEST(NetrcTest, ErrorsNameTheLineNeverTheWords) {
  const std::pair<const char*, const char*> cases[] = {
      {"machine a login s3cr3t\nmachine", "netrc file /h/.netrc: line 2: a name is missing"},
      {"machine a\n login s3cr3t\n password",
       "netrc file /h/.netrc: line 3: a key without a value"},
      {"machine a password\nmachine b", "netrc file /h/.netrc: line 1: a key without a value"},
      {"s3cr3t\nmachine a", "netrc file /h/.netrc: line 1: a word outside of an entry"},
      {"macdef", "netrc file /h/.netrc: line 1: a name is missing"},
  };
  for (const auto& [text, want] : cases) {
    auto [n, err] = Netrc::Parse("/h/.netrc", text);
    EXPECT_EQ(err.Message(), want) << text;
    EXPECT_EQ(err.Message().find("s3cr3t"), std::string::npos);
  }
}

TEST(NetrcTest, SetMachineChangesOnlyItsEntry) {
  struct Case {
    const char* name;
    std::string before;
    std::string after;
  };
  const std::string other = "# keep me\nmachine github.com\n\tlogin octo   password pw\n\n";
  // A replaced entry takes along the blanks and line ending directly after its last value, so the
  // \r\n goes, but a comment or another machine on the same line keeps the blank before it. An
  // entry appended to an open macro would be read as part of it, so a blank line goes in first.
  const Case cases[] = {
      {"new file", "", kEntryText},
      {"added at the end", other, other + kEntryText},
      {"missing final line feed", "machine a login b password c",
       "machine a login b password c\n" + kEntryText},
      {"an open macro is closed first", "macdef init\ncd /x\n",
       "macdef init\ncd /x\n\n" + kEntryText},
      {"replaced in its place", other + "machine quelvo.io login me password pw\n" + other,
       other + kEntryText + other},
      {"replaced on a shared line",
       "machine quelvo.io cli_token old machine b login c password d\n",
       kEntryText + " machine b login c password d\n"},
      {"only the first of the name", "machine quelvo.io\nmachine quelvo.io cli_token x\n",
       kEntryText + "machine quelvo.io cli_token x\n"},
      {"trailing blanks and a comment after it", "machine quelvo.io cli_token old   \r\n# after\n",
       kEntryText + "# after\n"},
      {"a comment on its last line stays", "machine quelvo.io cli_token old # note\n",
       kEntryText + " # note\n"},
  };
  for (const auto& c : cases) {
    Netrc n = MustParse(c.before);
    ASSERT_FALSE(n.SetMachine("quelvo.io", kEntry)) << c.name;
    EXPECT_EQ(n.Text(), c.after) << c.name;
    ASSERT_NE(n.FindMachine("quelvo.io"), nullptr) << c.name;
    EXPECT_EQ(n.FindMachine("quelvo.io")->Get("cli_token"), "tok") << c.name;
  }
  Netrc n = MustParse(other);
  // A name or value must be one word, and a name must not be empty, though kEntry shows that a
  // value may be. A refused call leaves the text alone.
  EXPECT_TRUE(n.SetMachine("two words", kEntry));
  EXPECT_TRUE(n.SetMachine("", kEntry));
  EXPECT_TRUE(n.SetMachine("quelvo.io", {{"cli_token", "a b"}}));
  EXPECT_EQ(n.Text(), other);
}

}  // namespace
}  // namespace tarvex::netrc

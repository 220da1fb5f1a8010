#include "internal/domain/model/names.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

namespace tarvex::model {
namespace {

// A text of `size` bytes that differs from place to place.
std::string Text(size_t size) {
  std::string text;
  for (size_t i = 0; text.size() < size; ++i) text += "x" + std::to_string(i * 7919 % 1000) + ".";
  return text.substr(0, size);
}

// Short names hash as std::hash hashes strings (the tables keep their order);
// any piece of a text, hashed through the text's hashes, gets the hash its
// copy gets, at every length and offset around the checkpoints.
TEST(NamesTest, PiecesHashLikeTheirCopies) {
  const std::string text = Text(3 * kLongName);
  EXPECT_EQ(HashName("get"), std::hash<std::string>{}("get"));
  EXPECT_EQ(HashName(text.substr(0, kLongName)),
            std::hash<std::string>{}(text.substr(0, kLongName)));

  TextHashes hashes(text);
  for (size_t from : {size_t{0}, size_t{1}, size_t{63}, size_t{64}, size_t{65}, size_t{700}}) {
    for (size_t size : {size_t{5}, kLongName, kLongName + 1, kLongName + 64, 2 * kLongName + 3}) {
      const std::string_view piece = std::string_view(text).substr(from, size);
      const HashedText hashed = hashes.Hash(piece);
      EXPECT_EQ(hashed.text.data(), piece.data());
      EXPECT_EQ(hashed.hash, HashName(std::string(piece))) << from << " " << size;
    }
  }
  // A text elsewhere is hashed as it is.
  const std::string other = Text(kLongName + 10);
  EXPECT_EQ(hashes.Hash(other).hash, HashName(other));
  EXPECT_TRUE(LiesWithin(std::string_view(text).substr(10, 20), text));
  EXPECT_FALSE(LiesWithin(other, text));
}

// A long name may be a view of the text; a table finds it by any form of
// the name, and finds a copy with the view's hash.
TEST(NamesTest, TablesFindNamesInEveryForm) {
  const std::string text = "prefix " + Text(2 * kLongName);
  TextHashes hashes(text);
  const HashedText longPiece = hashes.Hash(std::string_view(text).substr(7));
  const std::string longCopy(longPiece.text);

  std::unordered_map<Name, int, NameHash, NameEqual> calls;
  calls[Name::View(longPiece)] = 1;
  calls["get"] = 2;
  auto found = calls.find(longCopy);
  ASSERT_NE(found, calls.end());
  EXPECT_EQ(found->second, 1);
  EXPECT_EQ(found->first.view().data(), longPiece.text.data());  // a view, not a copy
  EXPECT_EQ(calls.count(longPiece), 1u);
  EXPECT_EQ(calls.count(std::string_view("get")), 1u);
  EXPECT_EQ(calls.count(longCopy.substr(1)), 0u);

  NameMap<int> declared;
  declared[longCopy] = 3;
  declared["get"] = 4;
  EXPECT_EQ(declared.find(longPiece)->second, 3);
  EXPECT_EQ(declared.find(Name::View(longPiece))->second, 3);
  EXPECT_EQ(declared.find(std::string_view("get"))->second, 4);
  EXPECT_EQ(declared.count(HashedText{"ge", HashName("ge")}), 0u);
}

}  // namespace
}  // namespace tarvex::model

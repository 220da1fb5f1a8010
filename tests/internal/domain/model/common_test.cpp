#include "internal/domain/model/common.h"

#include <gtest/gtest.h>

#include <thread>

#include "internal/domain/model/database.h"
#include "internal/domain/model/ignore.h"
#include "tools/path.h"

namespace tarvex::model {
namespace {

TEST(CommonTest, LaterWriteUnderAKeyWinsAndAddersAreSafeAcrossThreads) {
  auto common = NewCommon();
  CustomNode* a = NewCustomNode();
  CustomNode* b = NewCustomNode();
  common->AddStorage("db", a);
  common->AddStorage("db", b);
  EXPECT_EQ(common->Storages["db"], b);

  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 500; ++i) {
        CustomNode* n = NewCustomNode();
        std::string key = std::to_string(t) + ":" + std::to_string(i);
        common->AddRoute(key, n);
        common->AddExternalEntity(key, n);
        common->AddAttributeNode(key, n);
        common->AddGeneralAttributes({"JavaScript", key});
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(common->Routes.size(), 4000u);
  EXPECT_EQ(common->ExternalEntities.size(), 4000u);
  EXPECT_EQ(common->AttributesMap.size(), 4000u);
  EXPECT_EQ(common->GeneralAttributes.size(), 4001u);
}

TEST(TablesTest, FieldsText) {
  Fields f;
  EXPECT_EQ(f.GetString(), "");
  f["id"] = "INTEGER";
  EXPECT_EQ(f.GetString(), "id = INTEGER\n");
}

FileData File(const std::string& path, std::string_view language) {
  FileData f;
  f.Path = path;
  f.Name = tools::path::Base(path);
  f.Language = GetLanguage(language).Value;
  return f;
}

TEST(IgnoreEntitiesTest, FragmentsAreSubstringsBelowTheRoot) {
  std::string wd = tools::path::Getwd();
  IgnoreEntities ig;
  ig.RootDir = ".";
  ig.Paths = {"node_modules"};
  EXPECT_TRUE(ig.IsIgnored(File(wd + "/a/node_modules/x.js", "JavaScript")));
  EXPECT_FALSE(ig.IsIgnored(File(wd + "/src/x.js", "JavaScript")));

  // Fragments never match the part of the path above the root.
  IgnoreEntities below;
  below.RootDir = "/srv/node_modules/app";
  below.Paths = {"node_modules"};
  EXPECT_FALSE(below.IsIgnored(File("/srv/node_modules/app/src/a.js", "JavaScript")));

  IgnoreEntities dist;
  dist.RootDir = "/p";
  dist.Paths = {"dist"};
  EXPECT_TRUE(dist.IsIgnored(File("/p/src/distance.js", "JavaScript")));
}

TEST(IgnoreEntitiesTest, ExtensionsOfTheFilesLanguageAndMerge) {
  IgnoreEntities ig;
  ig.RootDir = "/p";
  ig.Extensions = {".ts"};
  EXPECT_TRUE(ig.IsIgnored(File("/p/a.ts", "TypeScript")));
  EXPECT_FALSE(ig.IsIgnored(File("/p/a.js", "JavaScript")));
  // The language decides, not the file's own name.
  EXPECT_TRUE(ig.IsIgnored(File("/p/script", "TypeScript")));

  IgnoreEntities other;
  other.Paths = {"x", "x"};
  other.Extensions = {".py"};
  ig.MergeIgnoreEntity(&other);
  ig.MergeIgnoreEntity(nullptr);
  EXPECT_EQ(ig.Paths.size(), 2u);
  EXPECT_EQ(ig.Extensions.size(), 2u);
  EXPECT_EQ(ig.RootDir, "/p");
}

TEST(IgnoreEntitiesTest, EmptyFragmentExcludesNothing) {
  IgnoreEntities ig;
  ig.RootDir = "/p";
  ig.Paths = {""};
  EXPECT_FALSE(ig.IsIgnored(File("/p/src/a.js", "JavaScript")));
  ig.Paths.push_back("src");
  EXPECT_TRUE(ig.IsIgnored(File("/p/src/a.js", "JavaScript")));
}

TEST(IgnoreEntitiesTest, IgnoreLines) {
  IgnoreEntities ig;
  ig.Paths = {"kept"};
  ASSERT_FALSE(ParseIgnoreLines("# comment\r\n\n*.ts\n*.\n*.d.ts*x\n #x\n*\ndist\r\nlast", ig));
  EXPECT_EQ(ig.Paths, (std::vector<std::string>{"kept", " #x", "*", "dist", "last"}));
  EXPECT_EQ(ig.Extensions, (std::set<std::string>{".ts", ".", ".d.ts"}));

  // A line that does not fit the line buffer fails and adds nothing.
  IgnoreEntities long_line;
  std::string fits(kIgnoreLineLimit - 1, 'a');
  EXPECT_FALSE(ParseIgnoreLines(fits + "\n", long_line));
  EXPECT_TRUE(ParseIgnoreLines("x\n" + fits + "a\n", long_line).Is(ErrInternal));
  EXPECT_TRUE(ParseIgnoreLines(fits + "a", long_line).Is(ErrInternal));
  EXPECT_EQ(long_line.Paths.size(), 1u);
}

}  // namespace
}  // namespace tarvex::model

/*
 * Checks language detection from a file's name alone and from its name together with its first
 * line. One table drives both DetectLanguage and NeedsContent, so the two cannot disagree about
 * when content matters.
 */
#include "tools/language_detector.h"

#include <gtest/gtest.h>

namespace tarvex::tools {
namespace {

TEST(LanguageDetectorTest, ByNameAndShebang) {
  struct Case {
    const char* name;
    const char* content;
    const char* want;
  };
  // An empty `want` means no language is recognised. "python3.11" counts as Python while
  // "pythonic" does not, so a mere prefix match on the interpreter would fail here.
  const Case cases[] = {
      {"app.js", "", "JavaScript"},
      {"lib.mjs", "", "JavaScript"},
      {"lib.cjs", "", "JavaScript"},
      {"App.JS", "", "JavaScript"},
      {"main.ts", "", "TypeScript"},
      {"types.d.ts", "", "TypeScript"},
      {"views.py", "", "Python"},
      {"view.tsx", "", "TSX"},
      {"notes.txt", "", "Text"},
      {"data.bin", "", ""},
      // The extension decides even against a shebang.
      {"run.sh", "#!/usr/bin/env node\n", "Shell"},
      {"tool.py", "#!/bin/sh\n", "Python"},
      // Without an extension the first line decides.
      {"server", "#!/usr/bin/env node\nconsole.log(1)\n", "JavaScript"},
      {"server", "#!/usr/local/bin/node --harmony\n", "JavaScript"},
      {"server", "#!/usr/bin/env -S node --no-warnings\r\n", "JavaScript"},
      {"manage", "#!/usr/bin/python3.11\n", "Python"},
      {"manage", "#!/usr/bin/env PYTHONPATH=. python\n", "Python"},
      {"build", "#!/bin/bash\n", "Shell"},
      {"pythonic", "#!/usr/bin/pythonic\n", ""},
      {"Makefile", "all:\n", ""},
      {"empty", "", ""},
      {"#!", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DetectLanguage(c.name, c.content), c.want) << c.name << " " << c.content;
    // A directory walk reads only the files whose name does not tell.
    if (!NeedsContent(c.name)) {
      EXPECT_EQ(DetectLanguage(c.name, ""), c.want) << c.name;
    }
  }
  EXPECT_TRUE(NeedsContent("bin/server"));
  // The dot belongs to the folder "a.b", so the file "c" has no extension.
  EXPECT_TRUE(NeedsContent("a.b/c"));
  EXPECT_FALSE(NeedsContent("run.sh"));
}

TEST(LanguageDetectorTest, NameOnly) {
  EXPECT_EQ(DetectLanguageByName("/src/routes/users.js"), "JavaScript");
  EXPECT_EQ(DetectLanguageByName("src/models.py"), "Python");
  EXPECT_EQ(DetectLanguageByName("src/app.ts"), "TypeScript");
  EXPECT_EQ(DetectLanguageByName("bin/server"), "");
  EXPECT_EQ(DetectLanguageByName("a.b/c"), "");
}

}  // namespace
}  // namespace tarvex::tools

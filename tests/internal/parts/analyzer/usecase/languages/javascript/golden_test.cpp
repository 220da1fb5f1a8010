// Every fixture under testdata/analyzer/javascript is analysed and its
// findings compared with the expected ones beside it: a .js fixture with both
// grammars and rule sets (JavaScript: X.js.json; TypeScript: X.ts.json when the
// findings differ, else X.js.json), a .ts fixture with TypeScript's only.
// TARVEX_UPDATE_GOLDEN=1 rewrites the expected files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "internal/parts/analyzer/usecase/languages/javascript/usecase.h"
#include "support/analysis.h"

namespace tarvex::parts::analyzer::usecase::languages::javascript {
namespace {

namespace fs = std::filesystem;

const fs::path kDir = fs::path(TARVEX_TESTDATA_DIR) / "analyzer" / "javascript";

std::string Read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::shared_ptr<model::AnalyzerData> AnalyzeFixture(const std::string& language,
                                                    const std::string& name,
                                                    const std::string& source) {
  testing::SourceCase c;
  c.Language = language;
  c.ShortPath = "fixtures/" + name;
  c.Source = source;
  return testing::Analyze(
      [](model::CustomTree tree, const testing::Chain& chain, auto rules) {
        return NewJSAnalyzerUC(std::move(tree), chain.Storages, rules, chain.Tables, chain.Mu);
      },
      c);
}

TEST(GoldenTest, FixturesOnBothGrammars) {
  const bool update = std::getenv("TARVEX_UPDATE_GOLDEN") != nullptr;
  std::vector<fs::path> fixtures;
  for (const auto& entry : fs::directory_iterator(kDir)) {
    const std::string ext = entry.path().extension().string();
    if (ext == ".js" || ext == ".ts") fixtures.push_back(entry.path());
  }
  std::sort(fixtures.begin(), fixtures.end());
  ASSERT_GE(fixtures.size(), 10u);
  for (const fs::path& fixture : fixtures) {
    const std::string name = fixture.filename().string();
    const std::string source = Read(fixture);
    const bool isJs = fixture.extension() == ".js";
    std::string jsFindings;
    for (const std::string language : {"JavaScript", "TypeScript"}) {
      if (!isJs && language == "JavaScript") continue;
      SCOPED_TRACE(name + " as " + language);
      auto data = AnalyzeFixture(language, name, source);
      ASSERT_NE(data, nullptr);
      const std::string got = testing::Findings(*data).dump(2) + "\n";
      const fs::path own =
          kDir / (fixture.stem().string() + (language == "JavaScript" ? ".js.json" : ".ts.json"));
      fs::path expected = own;
      if (language == "TypeScript" && isJs && !fs::exists(own))
        expected = kDir / (fixture.stem().string() + ".js.json");
      if (update) {
        if (language == "TypeScript" && isJs && got == jsFindings) {
          fs::remove(own);
        } else {
          std::ofstream(own, std::ios::binary) << got;
        }
      } else {
        ASSERT_TRUE(fs::exists(expected)) << expected;
        EXPECT_EQ(got, Read(expected)) << "expected: " << expected;
      }
      if (language == "JavaScript") jsFindings = got;
    }
  }
}

}  // namespace
}  // namespace tarvex::parts::analyzer::usecase::languages::javascript

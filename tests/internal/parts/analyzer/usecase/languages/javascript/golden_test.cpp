// The single-file fixtures of the JavaScript and TypeScript rule files, one
// test per fixture and grammar. A fixture is a source file of
// testdata/analyzer/javascript or testdata/analyzer/typescript, named after
// the rule file whose findings it shows; its findings are compared with the
// golden beside it (support/golden.h holds the update rule). A .js fixture is
// analysed with both grammars and rule sets: as JavaScript against X.js.json,
// as TypeScript against X.ts.json when the findings differ, else X.js.json. A
// .ts fixture is analysed as TypeScript only, against X.ts.json.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "js_analysis.h"
#include "support/golden.h"
#include "support/run.h"

namespace tarvex::parts::analyzer::usecase::languages::javascript {
namespace {

namespace fs = std::filesystem;

struct Fixture {
  fs::path Source;  // relative to testdata/analyzer
  std::string Language;
};

void PrintTo(const Fixture& f, std::ostream* os) {
  *os << f.Source.string() << " as " << f.Language;
}

std::vector<Fixture> Fixtures() {
  std::vector<Fixture> out;
  for (const std::string folder : {"javascript", "typescript"}) {
    for (const fs::path& source :
         testing::FixtureFiles(testing::AnalyzerTestdata(), folder, {".js", ".ts"})) {
      if (source.extension() == ".js") out.push_back({source, "JavaScript"});
      out.push_back({source, "TypeScript"});
    }
  }
  return out;
}

std::string FindingsText(const Fixture& f) {
  JsFile file(testing::ReadFileOrEmpty((testing::AnalyzerTestdata() / f.Source).string()),
              f.Language, "fixtures/" + f.Source.filename().string());
  if (file.data == nullptr) return "";
  return testing::Findings(*file.data, file.chain).dump(2) + "\n";
}

class JsGoldenTest : public ::testing::TestWithParam<Fixture> {};

TEST_P(JsGoldenTest, Findings) {
  const Fixture& f = GetParam();
  const std::string got = FindingsText(f);
  ASSERT_FALSE(got.empty()) << "the analysis failed";
  const fs::path stem = testing::AnalyzerTestdata() / fs::path(f.Source).replace_extension();
  const fs::path jsGolden = stem.string() + ".js.json";
  const fs::path tsGolden = stem.string() + ".ts.json";
  if (f.Language == "JavaScript") {
    testing::ExpectGolden(got, jsGolden);
  } else if (f.Source.extension() != ".ts" && !testing::UpdatingGoldens()) {
    testing::ExpectGolden(got, fs::exists(tsGolden) ? tsGolden : jsGolden);
  } else if (f.Source.extension() != ".ts" && got == FindingsText({f.Source, "JavaScript"})) {
    fs::remove(tsGolden);  // the JavaScript golden holds them
  } else {
    testing::ExpectGolden(got, tsGolden);
  }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, JsGoldenTest, ::testing::ValuesIn(Fixtures()),
                         [](const auto& info) {
                           const Fixture& f = info.param;
                           return testing::TestName(f.Source.string() + "_" + f.Language);
                         });

}  // namespace
}  // namespace tarvex::parts::analyzer::usecase::languages::javascript

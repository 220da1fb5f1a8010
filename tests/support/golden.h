// Golden files: the expected output of a fixture, kept as a file beside it.
//
// Update rule: with TARVEX_UPDATE_GOLDEN=1 ExpectGolden writes what the code
// gives into the golden file (creating it, touching it only when it changes)
// instead of comparing; unset, empty or 0 compares, and a missing golden file
// fails. Any other value fails the test, so a mistyped value never passes for
// either. Read the diff of rewritten goldens before committing them.
//
// Fixtures are found in their folder when the test program starts, and each
// becomes a test of its own: a new fixture needs no code. A single-file fixture
// is every source file of its folder (golden: <file>.json); a case folder of
// several files names its entry file by the golden beside it, so a new case
// starts with an empty <entry>.json that the update rule then fills.
#pragma once

#include <filesystem>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace tarvex::testing {

// Whether TARVEX_UPDATE_GOLDEN asks for goldens to be rewritten.
bool UpdatingGoldens();

// Compares `got` with the golden file at `path`, or rewrites the file under
// the update rule.
void ExpectGolden(const std::string& got, const std::filesystem::path& path);
// The same for JSON, written with an indent of two and a final newline.
void ExpectGolden(const nlohmann::ordered_json& got, const std::filesystem::path& path);

// The folder of the analyser's fixtures (testdata/analyzer).
std::filesystem::path AnalyzerTestdata();

// The files directly in `root`/`folder` whose extension is one of
// `extensions`, as paths relative to `root`, sorted.
std::vector<std::filesystem::path> FixtureFiles(const std::filesystem::path& root,
                                                const std::filesystem::path& folder,
                                                std::initializer_list<std::string_view> extensions);

// The entry files anywhere below `root`/`folder`: each file with its golden
// beside it (<file>.json), as paths relative to `root`, sorted.
std::vector<std::filesystem::path> GoldenEntries(const std::filesystem::path& root,
                                                 const std::filesystem::path& folder);

// A test name made of a text: letters and digits kept, every other character
// an underscore.
std::string TestName(std::string_view text);

}  // namespace tarvex::testing

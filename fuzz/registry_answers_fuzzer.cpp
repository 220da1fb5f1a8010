// The readers of the package registries' answers (npm's document of a
// package version, PyPI's document of a project) and the classification of
// what they give. The input is an answer body.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "internal/domain/model/arena.h"
#include "internal/parts/packages/javascript/javascript.h"
#include "internal/parts/packages/python/python.h"
#include "support/cached_rules.h"
#include "support/fuzz.h"

namespace {

using namespace tarvex;
namespace packages = parts::packages;

// Classifies a decoded answer as the look-up does, by the keyword lists of
// every language.
void Classify(const packages::Result& result) {
  static const model::SearchKeywords keywords = [] {
    auto [all, err] = fuzz::CachedRules()->ReadAllKeywords();
    TARVEX_FUZZ_CHECK(!err);
    return all;
  }();
  packages::javascript::JSPackageUC uc(fuzz::CachedRules(), packages::RegistryLimits{});
  const std::string name = result.NewPackageName.empty() ? "left-pad" : result.NewPackageName;
  (void)uc.parseResults(name, keywords, result);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  if (auto [npm, err] = packages::javascript::ReadNpmDocument(body); !err) Classify(npm);
  if (auto [pypi, err] = packages::python::ReadPypiDocument(body); !err) {
    TARVEX_FUZZ_CHECK(!pypi.Keywords.empty());
    Classify(pypi);
  }
  model::Arena::Run().Release();
  return 0;
}

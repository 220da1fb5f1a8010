// The readers of GitHub's answers: the head commit of a pull request and the
// message of an error answer. The input is an answer body.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "internal/infrastructure/github/client.h"
#include "support/fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  auto [head, err] = tarvex::github::ReadPullRequestHead(body);
  TARVEX_FUZZ_CHECK(!(err && !head.empty()));
  (void)tarvex::github::ReadErrorMessage(body);
  return 0;
}

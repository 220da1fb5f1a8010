// The readers of the Quelvo platform's answers. The input is an answer body;
// each reader decodes it or reports an error, never more.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "internal/domain/model/json.h"
#include "internal/domain/model/schema.h"
#include "internal/infrastructure/http/platform.h"
#include "internal/parts/auth/auth.h"
#include "internal/parts/auth_v1/auth_v1.h"
#include "support/fuzz.h"

using namespace tarvex;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);

  auto [valid, cerr] = parts::auth::ReadTokenCheck(body);
  TARVEX_FUZZ_CHECK(!(cerr && valid));

  parts::auth_v1::AuthResponse auth;
  if (!model::ReadJson(body, auth) && auth.StatusCode != 0) {
    (void)http::PlatformStatusLine(static_cast<int>(auth.StatusCode));
  }
  model::Collection collection;
  (void)model::ReadJson(body, collection);
  model::RunningResponse running;
  (void)model::ReadJson(body, running);
  std::vector<model::GeneratedExternalEntityName> names;
  (void)model::ReadJson(body, names);
  return 0;
}

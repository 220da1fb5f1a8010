/*
 * Turns the body of a token check into a yes or no, checking its shape before a member is used.
 */
#include "internal/parts/auth/auth.h"

#include "internal/domain/model/json.h"

namespace tarvex::parts::auth {

model::Result<bool> ReadTokenCheck(std::string_view body) {
  auto [answer, err] = model::ParseJson(body);
  bool booleans = !err && answer.is_object();
  for (auto it = answer.begin(); booleans && it != answer.end(); ++it) {
    booleans = it->is_boolean();
  }
  if (!booleans) {
    return {false, model::Error::New("token check: the answer is not a JSON object of booleans")};
  }
  // An empty object passes the loop above, so {} ends here as ErrUnauthorized.
  auto expired = answer.find("expired");
  if (expired == answer.end()) return {false, model::ErrUnauthorized};
  return {!expired->get<bool>(), {}};
}

}  // namespace tarvex::parts::auth

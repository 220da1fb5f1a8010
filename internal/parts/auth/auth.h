// Browser sign-in to the Quelvo platform: a random token kept in the user's
// netrc file under the platform's domain, bound to the user's account on the
// platform's sign-in page; the check of that token, and the upload of
// diagrams that carries it.
#pragma once

#include <string>
#include <string_view>

#include "internal/domain/model/errors.h"
#include "internal/domain/model/schema.h"

namespace tarvex::parts::auth {

// The stored token and whether the platform accepts it; the token is empty
// when it does not.
struct AuthCheck {
  std::string Token;
  bool IsAuth = false;
};

// Reads the platform's answer to a token check, a JSON object of booleans:
// whether the token counts ("expired" is false). ErrUnauthorized when
// "expired" is absent; an error of its own for an answer of another shape.
model::Result<bool> ReadTokenCheck(std::string_view body);

class IAuthUC {
 public:
  virtual ~IAuthUC() = default;

  // Reads the stored token and asks the platform whether it is valid. Never
  // fails: every failure is logged and gives an empty token and false.
  virtual AuthCheck CheckIsAuth() = 0;
  // Stores a new token in the netrc file and opens the sign-in page for it in
  // the browser; returns at once. Succeeds only when the token was stored and
  // the page opened, or shown on a terminal when no browser can be started.
  virtual model::Error SignInViaBrowser() = 0;
  // Uploads the diagrams (the Schema carries the token) and opens the new
  // threat model's page.
  virtual model::Error SendToServer(const model::Schema& schema) = 0;
};

}  // namespace tarvex::parts::auth

/*
 * Converts the two records of the sign-in exchange: the request is written to JSON, the answer
 * read from a JSON object.
 */
#include "internal/parts/auth_v1/auth_v1.h"

namespace tarvex::parts::auth_v1 {

void to_json(model::Json& j, const AuthRequest& v) {
  j = model::Json::object();
  j["clientId"] = v.ClientId;
  j["secret"] = v.Secret;
}

void from_json(const model::Json& j, AuthResponse& v) {
  model::RequireObject(j, "AuthResponse");
  model::ReadMember(j, "statusCode", v.StatusCode);
  model::ReadMember(j, "access_token", v.AccessToken);
}

}  // namespace tarvex::parts::auth_v1

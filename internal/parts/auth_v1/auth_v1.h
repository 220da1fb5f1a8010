// Sign-in to the Quelvo platform with client credentials, and the platform's
// REST calls that carry the access token it gives.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "internal/domain/model/errors.h"
#include "internal/domain/model/json.h"
#include "internal/domain/model/schema.h"

namespace tarvex::parts::auth_v1 {

class IAuthV1UC {
 public:
  virtual ~IAuthV1UC() = default;

  // Exchanges the client ID and secret of the profile (both from TX_CLIENT_ID
  // and TX_CLIENT_SECRET when the profile lacks either) for an access token,
  // which the later calls of this instance send. Never cached: every call
  // makes a new exchange.
  virtual model::Result<std::string> GetAuthToken(const std::string& profile) = 0;
  // A new collection with the title.
  virtual model::Result<model::Collection> CreateCollection(const std::string& title) = 0;
  // A new threat model (in the collection it names).
  virtual model::Error CreateThreatModel(const model::ThreatModel& threat_model) = 0;
  // A new run of a collection; gives the collection's id.
  virtual model::Result<std::string> CreateRunning(const model::Running& running) = 0;
  // Short names for groups of the external entities' names.
  virtual model::Result<std::vector<model::GeneratedExternalEntityName>>
  GenerateExternalEntityNames(const std::vector<std::string>& names) = 0;
};

// The body of the exchange.
struct AuthRequest {
  std::string ClientId;  // "clientId"
  std::string Secret;    // "secret"
};

// The answer of the exchange; other members are ignored.
struct AuthResponse {
  int StatusCode = 0;       // "statusCode"; 0 when absent
  std::string AccessToken;  // "access_token"; empty when absent
};

void to_json(model::Json& j, const AuthRequest& v);
void from_json(const model::Json& j, AuthResponse& v);

}  // namespace tarvex::parts::auth_v1

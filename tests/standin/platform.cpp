/*
 * Plays the platform's HTTP side in memory, checking each call against the protocol and
 * remembering what it received. The constructor sets up the routes, and Serve wraps the protocol
 * calls in one sequence: check, record, then answer. Handlers and the public methods share one
 * State, guarded by its mutex. Credentials build on each other: AddClient makes a client known,
 * the exchange turns it into a valid access token, and the calls for collections, threat models,
 * runs and names need that token. Browser tokens are a separate set, used by the token check and
 * the upload.
 */
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <set>

#include "standin/standin.h"

namespace tarvex::standin {

namespace {

using Json = nlohmann::ordered_json;

std::string NewId() {
  // Handlers may ask for ids at the same time, and drawing a number changes the generator, so its
  // use is guarded. It is seeded once, on the first call.
  static tools::Mutex mu;
  static auto rng GUARDED_BY(mu) = std::mt19937_64(std::random_device{}());
  tools::MutexLock lock(mu);
  const char* hex = "0123456789abcdef";
  std::string id;
  for (int i = 0; i < 32; ++i) {
    // Here i counts hex digits, not characters. Dashes before digits 8, 12, 16 and 20 land at
    // positions 8, 13, 18 and 23, where IsUuid expects them, and 32 digits with 4 dashes make 36
    // characters.
    if (i == 8 || i == 12 || i == 16 || i == 20) id.push_back('-');
    id.push_back(hex[rng() % 16]);
  }
  // Position 14 follows the second dash and holds the version digit of a UUID. Version 4 stands
  // for random ones.
  id[14] = '4';
  return id;
}

// The keys of an object, in order.
std::vector<std::string> Keys(const Json& object) {
  // Json is the ordered variant of the library's type, so the keys come in the order they were
  // written. With the plain type they would be sorted, and KeysInOrder could not see the sender's
  // order.
  std::vector<std::string> keys;
  for (auto it = object.begin(); it != object.end(); ++it) keys.push_back(it.key());
  return keys;
}

// Puts "; " between the parts, so several faults of one request make one message. No parts give
// "".
std::string Join(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& p : parts) out += (out.empty() ? "" : "; ") + p;
  return out;
}

// Whether the object's keys are the expected ones in their order; keys marked
// optional may be absent.
bool KeysInOrder(const Json& object, const std::vector<std::pair<std::string, bool>>& expected) {
  if (!object.is_object()) return false;
  std::vector<std::string> keys = Keys(object);
  // The index of the next key not yet matched. For a diagram with nodes, edges and files, the
  // optional title is passed over without moving k, then each match moves it on to 3.
  size_t k = 0;
  for (const auto& [name, optional] : expected) {
    if (k < keys.size() && keys[k] == name) {
      ++k;
    } else if (!optional) {
      return false;
    }
  }
  // Keys left over are unknown, repeated or out of place. With a fourth key after "files", k stops
  // at 3 of 4 and the object is refused.
  return k == keys.size();
}

// A diagram: "title" (optional), "nodes", "edges", "files".
bool IsSchemaData(const Json& d) {
  // KeysInOrder has to come first: it proves that d is an object with these keys, and reading an
  // absent key of a const object is undefined in this library.
  return KeysInOrder(d, {{"title", true}, {"nodes", false}, {"edges", false}, {"files", false}}) &&
         d["nodes"].is_array() && d["edges"].is_array() && d["files"].is_array();
}

// An empty list passes; each element present must be a diagram.
bool AreSchemaData(const Json& list) {
  if (!list.is_array()) return false;
  for (const auto& d : list) {
    if (!IsSchemaData(d)) return false;
  }
  return true;
}

// Checks the layout only: 36 characters, dashes in four places and hex digits of either case
// elsewhere. The version digit is not looked at.
bool IsUuid(const std::string& s) {
  if (s.size() != 36) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? s[i] != '-' : !std::isxdigit(static_cast<unsigned char>(s[i]))) return false;
  }
  return true;
}

}  // namespace

// What the platform remembers. Handlers hold it through a shared_ptr, so it lives as long as any
// of them, and every field is read and written under mu.
struct Platform::State {
  tools::Mutex mu;
  // Browser tokens that count as signed in, filled by AddSignedInToken and by a visit to the
  // sign-in page.
  std::set<std::string> signed_in GUARDED_BY(mu);
  // Looked at only after signed_in, so a token that stands in both sets counts as signed in.
  std::set<std::string> expired GUARDED_BY(mu);
  // (id, secret) -> token
  std::map<std::pair<std::string, std::string>, std::string> clients GUARDED_BY(mu);
  // Filled only by a successful exchange. The token given to AddClient is therefore refused until
  // the client has signed in with its id and secret.
  std::set<std::string> access_tokens GUARDED_BY(mu);
  // While unset, the names call makes its answer from the names it was sent.
  std::optional<std::string> generated_names GUARDED_BY(mu);
  // Prepared answers, at most one per call, that take the place of the platform's own.
  std::map<Call, Answer> answers GUARDED_BY(mu);
  // In order of arrival, refused requests included. The catch-all and the two plain pages do not
  // add to it.
  std::vector<std::pair<Call, RecordedRequest>> calls GUARDED_BY(mu);
  std::vector<std::string> violations GUARDED_BY(mu);
};

// The routes are registered with these paths, and a reader of the recorded requests can compare
// against them. With no default case, a compiler can warn about a call that was added without a
// path.
std::string Platform::PathOf(Call call) {
  switch (call) {
    case Call::kTokenCheck:
      return "/api/cli-tokens";
    case Call::kUpload:
      return "/v1";
    case Call::kAuth:
      return "/api/v1/auth";
    case Call::kCollections:
      return "/api/v1/collections";
    case Call::kThreatModels:
      return "/api/v1/threat-models";
    case Call::kRunnings:
      return "/api/v1/collections/runnings";
    case Call::kGenerateNames:
      return "/api/v1/cli/generate-names";
    case Call::kSignInPage:
      return "/cli-auth";
  }
  return "";
}

// The form a request body must have, which Faults compares with the bytes received. Returns "" for
// text that is not JSON; valid JSON gives at least one character, so the two cannot be confused.
std::string Platform::CompactJson(const std::string& text) {
  // The last argument turns exceptions off, so a syntax error gives a discarded value instead.
  Json value = Json::parse(text, nullptr, false);
  if (value.is_discarded()) return "";
  // An indent of -1 writes everything on one line without spaces. Invalid UTF-8 is replaced
  // instead of making dump throw.
  std::string dumped = value.dump(-1, ' ', false, Json::error_handler_t::replace);
  std::string out;
  for (char c : dumped) {
    if (c == '<') {
      out += "\\u003c";
    } else if (c == '>') {
      out += "\\u003e";
    } else if (c == '&') {
      out += "\\u0026";
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// Makes the handler of a call: it records the call, checks what every call
// shares and, when the request is well formed, asks `answer` for the
// platform's own answer. `check` returns a violation or "".
class Platform::Serve {
 public:
  using Check = std::function<std::string(const Json&)>;
  using Respond = std::function<Answer(const Json&, const RecordedRequest&)>;

  explicit Serve(std::shared_ptr<State> state) : state_(std::move(state)) {}

  Handler operator()(Call call, bool post, bool with_token, Check check, Respond answer) const {
    // Captures the state and not this, because the Serve object is a local of the constructor and
    // is gone when requests arrive.
    return [state = state_, call, post, with_token, check = std::move(check),
            answer = std::move(answer)](const RecordedRequest& r) -> Answer {
      // Filled by Faults when a POST holds valid JSON. For a GET it stays null, and the responders
      // of those calls do not read it.
      Json body;
      std::vector<std::string> wrong = Faults(r, post, with_token, check, body);
      std::string auth = r.Header("authorization");
      bool token_ok = false;
      // The prefix has 8 characters, so substr(8) is the token itself: "Bearer: abc" gives "abc".
      if (with_token && auth.rfind("Bearer: ", 0) == 0) {
        tools::MutexLock lock(state->mu);
        token_ok = state->access_tokens.count(auth.substr(8)) > 0;
      }
      std::optional<Answer> fixed;
      {
        // Recording and reading the prepared answer happen under one lock. The answer is copied,
        // so it can be returned after the lock is gone even if SetAnswer replaces it meanwhile.
        tools::MutexLock lock(state->mu);
        state->calls.emplace_back(call, r);
        if (!wrong.empty())
          state->violations.push_back(r.Method + " " + r.Path + ": " + Join(wrong));
        auto it = state->answers.find(call);
        if (it != state->answers.end()) fixed = it->second;
      }
      // The order of these returns is a rule. A malformed request gets 400 even when an answer is
      // prepared, and a prepared answer goes out even when the access token is unknown.
      if (!wrong.empty()) return Answer{400, Json{{"message", Join(wrong)}}.dump()};
      if (fixed) return *fixed;
      if (with_token && !token_ok) return Answer{401, R"({"message":"Unauthorized"})"};
      // Called without the lock, because the responders that need the state take it themselves.
      return answer(body, r);
    };
  }

 private:
  // What breaks the protocol in what every call shares: a POST's body is
  // compact JSON that `check` accepts (read into body), a GET has none, and
  // an Authorization header "Bearer: <token>" is there exactly when the call
  // needs a token.
  static std::vector<std::string> Faults(const RecordedRequest& r, bool post, bool with_token,
                                         const Check& check, Json& body) {
    // Gathers the faults instead of stopping at the first, so one message can name a wrong header
    // and a wrong body together.
    std::vector<std::string> wrong;
    if (post) {
      if (r.Header("content-type") != "application/json") {
        wrong.push_back("Content-Type is '" + r.Header("content-type") + "'");
      }
      std::string compact = CompactJson(r.Body);
      if (compact.empty()) {
        wrong.push_back("the body is no JSON");
      } else {
        // Spaces between tokens or an unescaped "<" are enough to differ. The body is still parsed
        // and checked, so faults of its shape are reported as well.
        if (compact != r.Body) wrong.push_back("the body is not compact JSON as written");
        body = Json::parse(r.Body);
        if (std::string why = check(body); !why.empty()) wrong.push_back(why);
      }
    } else if (!r.Body.empty()) {
      wrong.push_back("a GET with a body");
    }
    // Only the form of the header is judged here. A well-formed header with an unknown token is no
    // violation and gets 401 in the handler.
    if (with_token) {
      if (r.Header("authorization").rfind("Bearer: ", 0) != 0) {
        wrong.push_back("Authorization is not 'Bearer: <token>'");
      }
    } else if (r.Headers.count("authorization") > 0) {
      wrong.push_back("an Authorization header where none belongs");
    }
    return wrong;
  }

  std::shared_ptr<State> state_;
};

Platform::Platform() : state_(std::make_shared<State>()) {
  auto state = state_;
  // Anything the platform does not serve.
  for (const char* method : {"GET", "POST", "PUT", "PATCH", "DELETE"}) {
    // Requests that land here are noted as violations and answered with 404. They belong to no
    // Call, so Requests(call) cannot return them.
    Route(method, "/*", [state](const RecordedRequest& r) {
      tools::MutexLock lock(state->mu);
      state->violations.push_back(r.Method + " " + r.Path + ": no such call");
      return Answer{404, R"({"message":"Not Found"})"};
    });
  }
  const Serve serve(state_);
  RouteSignIn(serve);
  RouteThreatModels(serve);
  RouteRuns(serve);
  // A fixed answer given straight to Route, without Serve: visits to these pages are not checked
  // against the protocol.
  Answer page{200, "<html><body>Quelvo</body></html>", "text/html"};
  Route("GET", "/cli_threat_models/*", page);
  Route("GET", "/collections/*", page);
}

// The sign-in calls: the browser's page and the token check, the exchange of
// client credentials.
void Platform::RouteSignIn(const Serve& serve) {
  auto state = state_;
  // Serve wants a check for each call but runs it only on a POST body, so this one merely fills
  // the place for the two GET calls.
  auto no_body = [](const Json&) { return std::string(); };
  Route("GET", PathOf(Call::kTokenCheck),
        serve(Call::kTokenCheck, false, false, no_body,
              [state](const Json&, const RecordedRequest& r) {
                // "token=" has 6 characters, and the whole rest of the query is taken as the
                // token: "token=abc" gives "abc". A query that starts otherwise gives "", as if no
                // token were sent.
                std::string token = r.Query.rfind("token=", 0) == 0 ? r.Query.substr(6) : "";
                tools::MutexLock lock(state->mu);
                if (state->signed_in.count(token)) return Answer{200, R"({"expired":false})"};
                if (state->expired.count(token)) return Answer{200, R"({"expired":true})"};
                return Answer{401, R"({"message":"Unauthorized"})"};
              }));

  Route("GET", PathOf(Call::kSignInPage),
        serve(Call::kSignInPage, false, false, no_body,
              [state](const Json&, const RecordedRequest& r) {
                std::string token = r.Query.rfind("token=", 0) == 0 ? r.Query.substr(6) : "";
                if (token.empty()) return Answer{400, "no token", "text/plain"};
                tools::MutexLock lock(state->mu);
                // Fetching the page is the sign-in: from now on the token check answers "expired":
                // false for this token, and the upload accepts it.
                state->signed_in.insert(token);
                return Answer{200, "<html><body>Signed in.</body></html>", "text/html"};
              }));

  Route("POST", PathOf(Call::kAuth),
        serve(
            Call::kAuth, true, false,
            [](const Json& b) -> std::string {
              // The key check comes first, so the look-ups after it find their keys. The same
              // order is kept in the other checks below.
              if (!KeysInOrder(b, {{"clientId", false}, {"secret", false}}) ||
                  !b["clientId"].is_string() || !b["secret"].is_string()) {
                return "the exchange is not {clientId, secret}";
              }
              return "";
            },
            [state](const Json& b, const RecordedRequest&) {
              tools::MutexLock lock(state->mu);
              // Id and secret are looked up as a pair, so a wrong secret and an unknown id get the
              // same answer.
              auto it = state->clients.find(
                  {b["clientId"].get<std::string>(), b["secret"].get<std::string>()});
              if (it == state->clients.end()) {
                return Answer{401, R"({"statusCode":401,"message":"Unauthorized"})"};
              }
              // From here on Serve accepts the token. Repeating the exchange gives the same token
              // again, and the set keeps it once.
              state->access_tokens.insert(it->second);
              return Answer{200, Json{{"statusCode", 200}, {"access_token", it->second}}.dump()};
            }));
}

// Diagrams: the upload of a browser sign-in, collections and threat models.
void Platform::RouteThreatModels(const Serve& serve) {
  auto state = state_;
  Route("POST", PathOf(Call::kUpload),
        serve(
            Call::kUpload, true, false,
            [](const Json& b) -> std::string {
              if (!KeysInOrder(
                      b, {{"threat_modal_uuid", false}, {"cli_token", false}, {"data", false}}) ||
                  !b["threat_modal_uuid"].is_string() || !b["cli_token"].is_string() ||
                  !AreSchemaData(b["data"])) {
                return "the upload is not {threat_modal_uuid, cli_token, data}";
              }
              // Reached only when the value is known to be a string, since get would throw for
              // another type.
              if (!IsUuid(b["threat_modal_uuid"].get<std::string>()))
                return "threat_modal_uuid is no UUID";
              return "";
            },
            [state](const Json& b, const RecordedRequest&) {
              tools::MutexLock lock(state->mu);
              // The upload carries its browser token in the body, which is why the call is served
              // without an Authorization header. A token known only as expired is refused too.
              if (!state->signed_in.count(b["cli_token"].get<std::string>())) {
                return Answer{401, R"({"message":"Unauthorized"})"};
              }
              return Answer{200, "{}"};
            }));

  Route("POST", PathOf(Call::kCollections),
        serve(
            Call::kCollections, true, true,
            [](const Json& b) -> std::string {
              if (!KeysInOrder(b, {{"title", false}, {"id", false}}) || !b["title"].is_string()) {
                return "the collection is not {title, id}";
              }
              return "";
            },
            [](const Json& b, const RecordedRequest&) {
              // The title comes back as sent, with a fresh id whatever id the request held. No
              // collection is stored, so later calls are not compared with it.
              return Answer{201, Json{{"title", b["title"]}, {"id", NewId()}}.dump()};
            }));

  Route("POST", PathOf(Call::kThreatModels),
        serve(
            Call::kThreatModels, true, true,
            [](const Json& b) -> std::string {
              if (!KeysInOrder(b, {{"title", false},
                                   {"description", false},
                                   {"collectionId", true},
                                   {"canvasData", false}}) ||
                  !AreSchemaData(b["canvasData"])) {
                return "the threat model is not {title, description, collectionId, canvasData}";
              }
              // The key may be left out, but when present it must not be "". The test with
              // contains comes first because the key is optional.
              if (b.contains("collectionId") && b["collectionId"] == "")
                return "an empty collectionId";
              return "";
            },
            [](const Json&, const RecordedRequest&) {
              return Answer{201, Json{{"id", NewId()}}.dump()};
            }));
}

// A CI run of a collection, and the short names of external entities.
void Platform::RouteRuns(const Serve& serve) {
  auto state = state_;
  Route("POST", PathOf(Call::kRunnings),
        serve(
            Call::kRunnings, true, true,
            [](const Json& b) -> std::string {
              if (!KeysInOrder(b, {{"branch", false},
                                   {"commitHash", false},
                                   {"commitName", false},
                                   {"collectionTitle", false},
                                   {"threatModelsData", false}}) ||
                  !b["threatModelsData"].is_array()) {
                return "the run is not {branch, commitHash, commitName, collectionTitle, "
                       "threatModelsData}";
              }
              for (const auto& t : b["threatModelsData"]) {
                // An element that is not an object fails KeysInOrder, so canvasData is read only
                // where it exists. A run with an empty list passes.
                if (!KeysInOrder(t, {{"title", false}, {"canvasData", false}}) ||
                    !AreSchemaData(t["canvasData"])) {
                  return "a threat model of the run is not {title, canvasData}";
                }
              }
              return "";
            },
            [](const Json&, const RecordedRequest&) {
              // Here the id is returned as "collection_id", not as "id" like in the two calls
              // above.
              return Answer{201, Json{{"collection_id", NewId()}}.dump()};
            }));

  Route("POST", PathOf(Call::kGenerateNames),
        serve(
            Call::kGenerateNames, true, true,
            [](const Json& b) -> std::string {
              if (!KeysInOrder(b, {{"ext_entities", false}}) || !b["ext_entities"].is_array()) {
                return "the short-name request is not {ext_entities}";
              }
              for (const auto& n : b["ext_entities"]) {
                if (!n.is_string()) return "ext_entities holds no texts";
              }
              return "";
            },
            [state](const Json& b, const RecordedRequest&) {
              tools::MutexLock lock(state->mu);
              // The text given to SetGeneratedNames goes out as it is, whatever names were asked
              // for.
              if (state->generated_names) return Answer{201, *state->generated_names};
              Json list = Json::array();
              for (const auto& n : b["ext_entities"]) {
                // Each name becomes its own single short name: "Foo" gives
                // {"name":"Foo","subnames":["Foo"]}. An empty request gives an empty list.
                list.push_back(Json{{"name", n}, {"subnames", Json::array({n})}});
              }
              return Answer{201, list.dump()};
            }));
}

void Platform::AddSignedInToken(const std::string& token) {
  tools::MutexLock lock(state_->mu);
  state_->signed_in.insert(token);
}

void Platform::AddExpiredToken(const std::string& token) {
  tools::MutexLock lock(state_->mu);
  // Does not take the token out of signed_in, so a token that has already signed in goes on
  // counting as such.
  state_->expired.insert(token);
}

void Platform::AddClient(const std::string& id, const std::string& secret,
                         const std::string& access_token) {
  tools::MutexLock lock(state_->mu);
  // Adding the same id and secret again replaces the token for later exchanges. Tokens already
  // handed out stay valid.
  state_->clients[{id, secret}] = access_token;
}

void Platform::SetGeneratedNames(const std::string& json_list) {
  tools::MutexLock lock(state_->mu);
  state_->generated_names = json_list;
}

void Platform::SetAnswer(Call call, Answer answer) {
  tools::MutexLock lock(state_->mu);
  // Holds for each later request of this call until another answer replaces it.
  state_->answers[call] = std::move(answer);
}

std::vector<RecordedRequest> Platform::Requests(Call call) const {
  tools::MutexLock lock(state_->mu);
  std::vector<RecordedRequest> out;
  // Filters under the lock and returns copies, so the caller can read them while the server goes
  // on recording.
  for (const auto& [c, r] : state_->calls) {
    if (c == call) out.push_back(r);
  }
  return out;
}

std::vector<std::string> Platform::Violations() const {
  tools::MutexLock lock(state_->mu);
  // A copy of the list so far, in the order the faults were noted; empty when no request broke the
  // protocol.
  return state_->violations;
}

}  // namespace tarvex::standin

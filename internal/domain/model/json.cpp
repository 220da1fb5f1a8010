#include "internal/domain/model/json.h"

namespace tarvex::model {

namespace {

// Escapes the characters that are special in HTML. They can only occur inside
// strings of a dumped text, and their bytes never occur inside a multi-byte
// UTF-8 sequence, so the whole text can be scanned byte by byte.
std::string EscapeHtml(std::string text) {
  size_t extra = 0;
  for (char c : text) {
    if (c == '<' || c == '>' || c == '&') extra += 5;
  }
  if (extra == 0) return text;
  std::string out;
  out.reserve(text.size() + extra);
  for (char c : text) {
    switch (c) {
      case '<':
        out += "\\u003c";
        break;
      case '>':
        out += "\\u003e";
        break;
      case '&':
        out += "\\u0026";
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

}  // namespace

std::string WriteJson(const Json& value, JsonLayout layout) {
  constexpr auto kReplace = nlohmann::json::error_handler_t::replace;
  if (layout == JsonLayout::kIndented) {
    std::string text = EscapeHtml(value.dump(4, ' ', false, kReplace));
    text.push_back('\n');
    return text;
  }
  return EscapeHtml(value.dump(-1, ' ', false, kReplace));
}

Result<Json> ParseJson(std::string_view text) {
  Json value = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return {Json(), Error::New("decode json: malformed text")};
  return {std::move(value), {}};
}

void RequireObject(const Json& value, std::string_view record) {
  if (!value.is_object()) {
    throw nlohmann::json::type_error::create(
        302, "cannot read " + std::string(value.type_name()) + " into " + std::string(record),
        &value);
  }
}

}  // namespace tarvex::model

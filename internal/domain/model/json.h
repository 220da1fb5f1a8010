// The one way the program writes (and reads) JSON texts.
//
// Every JSON text the program writes goes through WriteJson: the result file
// (JsonLayout::kIndented) and every request body sent to a service
// (JsonLayout::kCompact). Records become a Json value through their to_json
// functions, which put the keys in the order of the record's fields and leave
// out exactly the members that the record says are left out; Json is
// nlohmann's ordered_json, so keys stay in insertion order (never sorted).
//
// WriteJson guarantees, for any value:
//   - "<", ">" and "&" inside texts are written as \u003c, \u003e and \u0026,
//     so the text is safe to embed in HTML;
//   - bytes that are not valid UTF-8 are replaced by U+FFFD instead of failing;
//   - empty lists are "[]" and empty objects "{}".
//
// Usage:
//   model::Json body = {{"clientId", id}, {"secret", secret}};
//   std::string text = model::WriteJson(body, model::JsonLayout::kCompact);
//   std::string file = model::ToJsonText(schema, model::JsonLayout::kIndented);
//
// Answers from services are read with ReadJson, which reports malformed text
// or members of the wrong type as an error value instead of throwing.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "internal/domain/model/errors.h"

namespace tarvex::model {

using Json = nlohmann::ordered_json;

enum class JsonLayout {
  kCompact,   // no blanks or line breaks, no final line feed (request bodies)
  kIndented,  // four blanks per level, one line feed after the value (result file)
};

std::string WriteJson(const Json& value, JsonLayout layout);

// The JSON text of a record that has a to_json function.
template <typename T>
std::string ToJsonText(const T& record, JsonLayout layout) {
  return WriteJson(Json(record), layout);
}

// Parses a JSON text. On failure the value is Json() (null) and the error
// names what went wrong.
Result<Json> ParseJson(std::string_view text);

// Parses a JSON text into a record with a from_json function. Members absent
// from the text leave the record's fields as they were; malformed text or a
// member of the wrong type gives an error (the record may then be partly
// filled).
template <typename T>
Error ReadJson(std::string_view text, T& record) {
  auto [value, err] = ParseJson(text);
  if (err) return err;
  try {
    if (!value.is_null()) value.get_to(record);
  } catch (const nlohmann::json::exception& e) {
    return Error::New(std::string("decode json: ") + e.what());
  }
  return {};
}

// Helpers for from_json functions; both throw nlohmann's type_error, which
// ReadJson turns into an error value.
// Throws unless the value is an object.
void RequireObject(const Json& value, std::string_view record);
// Reads the member `key` when present and not null; throws when it has
// another type. An integer field takes only an integer number in its range:
// a fraction, an exponent form or a value it cannot hold is refused, never
// rounded or cut.
template <typename T>
void ReadMember(const Json& object, std::string_view key, T& field) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return;
  if constexpr (std::is_integral_v<T> && !std::is_same_v<T, bool>) {
    const bool fits = it->is_number_unsigned() ? std::in_range<T>(it->template get<uint64_t>())
                                               : it->is_number_integer() &&
                                                     std::in_range<T>(it->template get<int64_t>());
    if (!fits) {
      throw Json::out_of_range::create(
          406, "member \"" + std::string(key) + "\" is no integer in range", &*it);
    }
    field = it->is_number_unsigned() ? static_cast<T>(it->template get<uint64_t>())
                                     : static_cast<T>(it->template get<int64_t>());
  } else {
    it->get_to(field);
  }
}

}  // namespace tarvex::model

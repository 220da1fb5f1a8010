// Random version-4 UUIDs and their 36-character lower-case text form.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace tarvex::model {

struct UUID {
  std::array<uint8_t, 16> bytes{};
  std::string String() const;
  bool operator==(const UUID&) const = default;
};

// A new random version-4 UUID. Drawn from a per-thread generator seeded from
// the operating system's random source.
UUID NewUUID();
// NewUUID().String()
std::string NewUUIDString();

}  // namespace tarvex::model

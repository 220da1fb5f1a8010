/*
 * Makes random UUIDs from a generator kept per thread, so callers on different threads share no
 * state and need no lock. A thread's first call seeds the generator from the kernel; two 64-bit
 * draws then fill the 16 bytes, and the fixed bits are stamped over them.
 */
#include "internal/domain/model/uuid.h"

#include <sys/random.h>
#include <uuid/uuid.h>

#include <cstring>
#include <stdexcept>

namespace tarvex::model {

namespace {

// xoshiro256** seeded once per thread from getrandom(2).
struct Generator {
  uint64_t s[4];
  Generator() {
    size_t got = 0;
    auto* p = reinterpret_cast<unsigned char*>(s);
    // getrandom may return fewer bytes than asked for, so the rest is requested again.
    while (got < sizeof(s)) {
      ssize_t n = getrandom(p + got, sizeof(s) - got, 0);
      if (n <= 0) throw std::runtime_error("random source failed");
      got += static_cast<size_t>(n);
    }
  }
  static uint64_t Rotl(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
  uint64_t Next() {
    const uint64_t result = Rotl(s[1] * 5, 7) * 9;
    const uint64_t t = s[1] << 17;
    s[2] ^= s[0];
    s[3] ^= s[1];
    s[1] ^= s[2];
    s[0] ^= s[3];
    s[2] ^= t;
    s[3] = Rotl(s[3], 45);
    return result;
  }
};

}  // namespace

std::string UUID::String() const {
  // 36 characters plus the terminating null.
  char out[37];
  uuid_unparse_lower(bytes.data(), out);
  return std::string(out, 36);
}

UUID NewUUID() {
  thread_local Generator gen;
  UUID id;
  uint64_t a = gen.Next();
  uint64_t b = gen.Next();
  std::memcpy(id.bytes.data(), &a, 8);
  std::memcpy(id.bytes.data() + 8, &b, 8);
  // Keeps the low half of the byte: 0xab becomes 0x4b.
  id.bytes[6] = static_cast<uint8_t>((id.bytes[6] & 0x0f) | 0x40);  // version 4
  id.bytes[8] = static_cast<uint8_t>((id.bytes[8] & 0x3f) | 0x80);  // RFC 4122 variant
  return id;
}

std::string NewUUIDString() { return NewUUID().String(); }

}  // namespace tarvex::model

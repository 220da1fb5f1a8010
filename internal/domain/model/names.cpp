// Hashes of names and of the pieces of a text, for the name tables.
#include "internal/domain/model/names.h"

#include <functional>

namespace tarvex::model {

namespace {

// The polynomial hash: the bytes (each plus one) as the digits of a number in
// base kBase, modulo the prime 2^61 - 1.
constexpr uint64_t kMod = (uint64_t{1} << 61) - 1;
constexpr uint64_t kBase = 0x1b2f3a4c5d6e7f1ULL % kMod;

// Both factors must be below kMod. Since 2^61 is 1 modulo kMod, the bits above the low 61 are
// simply added to them; the sum stays below twice kMod, so one subtraction is enough.
uint64_t MulMod(uint64_t a, uint64_t b) {
  const unsigned __int128 product = static_cast<unsigned __int128>(a) * b;
  uint64_t r = static_cast<uint64_t>(product & kMod) + static_cast<uint64_t>(product >> 61);
  return r >= kMod ? r - kMod : r;
}

thread_local size_t longBytesHashed = 0;

uint64_t Extend(uint64_t hash, std::string_view bytes) {
  longBytesHashed += bytes.size();
  for (unsigned char c : bytes) {
    // Adding one to each byte makes leading zero bytes count; otherwise they would leave a hash of
    // 0 unchanged.
    hash = MulMod(hash, kBase) + c + 1;
    if (hash >= kMod) hash -= kMod;
  }
  return hash;
}

// Square-and-multiply: exponent 5, binary 101, multiplies in the first and fourth powers of kBase.
uint64_t Power(uint64_t exponent) {
  uint64_t result = 1, base = kBase;
  for (; exponent != 0; exponent >>= 1) {
    if (exponent & 1) result = MulMod(result, base);
    base = MulMod(base, base);
  }
  return result;
}

}  // namespace

size_t LongNameBytesHashed() { return longBytesHashed; }

size_t HashName(std::string_view text) {
  if (text.size() <= kLongName) return std::hash<std::string_view>{}(text);
  return static_cast<size_t>(Extend(0, text));
}

bool LiesWithin(std::string_view piece, std::string_view text) {
  // std::less_equal orders pointers into unrelated buffers too, which the built-in operator does
  // not promise.
  const std::less_equal<const char*> le;
  return !text.empty() && le(text.data(), piece.data()) &&
         le(piece.data() + piece.size(), text.data() + text.size());
}

uint64_t TextHashes::prefix(size_t end) const {
  // For end 40 this starts from checkpoint 2, the hash of 32 bytes, and reads 8 more.
  const size_t checkpoint = end / kStep;
  return Extend(checkpoints_[checkpoint], text_.substr(checkpoint * kStep, end % kStep));
}

HashedText TextHashes::Hash(std::string_view piece) {
  if (piece.size() <= kLongName || !LiesWithin(piece, text_)) return {piece, HashName(piece)};
  if (checkpoints_.empty()) {
    checkpoints_.reserve(text_.size() / kStep + 1);
    uint64_t hash = 0;
    checkpoints_.push_back(hash);
    for (size_t at = 0; at + kStep <= text_.size(); at += kStep) {
      hash = Extend(hash, text_.substr(at, kStep));
      checkpoints_.push_back(hash);
    }
  }
  const size_t from = static_cast<size_t>(piece.data() - text_.data());
  const size_t to = from + piece.size();
  // Shifting the hash of the bytes before the piece by the piece's length lines it up for
  // subtraction. In miniature, "ab" hashes to 98 * kBase + 99; taking away 98 * kBase leaves 99,
  // the hash of "b" alone.
  const uint64_t before = MulMod(prefix(from), Power(piece.size()));
  const uint64_t whole = prefix(to);
  return {piece, static_cast<size_t>(whole >= before ? whole - before : whole + kMod - before)};
}

}  // namespace tarvex::model

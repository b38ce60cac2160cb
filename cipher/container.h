#pragma once
// The cipher container: magic | nonce | tag | ciphertext, where the ciphertext is the
// zlib stream of a value's compact JSON text XOR an HMAC-SHA256 counter-mode keystream
// and the tag is the first 16 bytes of the HMAC of nonce and ciphertext.
#include <openssl/types.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "cipher/error.h"
#include "cipher/key.h"
#include "core/value.h"

namespace cipher {

inline constexpr std::string_view MAGIC = "QMK1";
inline constexpr size_t NONCE_LEN = 16;
inline constexpr size_t TAG_LEN = 16;
inline constexpr size_t HEADER_LEN = MAGIC.size() + NONCE_LEN + TAG_LEN;
inline constexpr std::string_view INTEGRITY_ERROR =
    "encrypted cache failed its integrity check (wrong key or corrupt file)";

using Digest = std::array<unsigned char, 32>;

// HMAC-SHA256 under one key; one object serves many messages.
class Hmac {
 public:
  explicit Hmac(const Key& key);
  ~Hmac();
  Hmac(const Hmac&) = delete;
  Hmac& operator=(const Hmac&) = delete;

  bool ok() const noexcept { return ctx_ != nullptr; }
  // The HMAC of the parts concatenated; false when the library fails.
  bool digest(std::string_view a, std::string_view b, Digest& out);

 private:
  EVP_MAC_CTX* ctx_ = nullptr;
};

template <class T>
struct Result {
  std::optional<T> value;
  Error error;
};

Result<Digest> hmac(const Key& key, std::string_view data);
// The first n bytes of HMAC(nonce || i as 8-byte big-endian) for i = 0, 1, ...
Result<std::string> keystream(const Key& key, std::string_view nonce, size_t n);
// a XOR b as big-endian integers written back at a's length: the bytewise XOR for equal
// lengths; nullopt when the result does not fit in a's length.
std::optional<std::string> xor_bytes(std::string_view a, std::string_view b);

Result<std::string> encrypt(const Key& key, const core::Value& value);
// A container is opened under `key`; any other bytes are read as plain JSON text.
Result<core::Value> decrypt(std::string_view data, const Key& key);

// The same, with the key of load_key(); decrypt reads the key only for a container.
Result<std::string> encrypt(const core::Value& value);
Result<core::Value> decrypt(std::string_view data);

}  // namespace cipher

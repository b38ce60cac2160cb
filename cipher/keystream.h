#pragma once
// The container's keystream: block i is HMAC-SHA256(key, nonce || i as 8-byte big-endian).
// The HMAC's inner and outer hash states under the key are prepared once, so a block costs
// two hash compressions rather than a keyed restart; a long stream is cut into runs of
// blocks that the worker pool computes side by side, each run from its own block number.
#include <openssl/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

#include "cipher/key.h"

namespace cipher {

// Bytes of keystream per job on the pool (a whole number of blocks).
inline constexpr size_t KEYSTREAM_RUN = 64 * 1024;

class KeystreamMac {
 public:
  explicit KeystreamMac(const Key& key);
  ~KeystreamMac();
  KeystreamMac(const KeystreamMac&) = delete;
  KeystreamMac& operator=(const KeystreamMac&) = delete;

  bool ok() const noexcept { return inner_ != nullptr && outer_ != nullptr; }
  // out[k] = in[k] XOR the stream's byte at first_block * 32 + k, for k < n (`in` may be
  // `out`). Safe to call from several threads at once; false when the library fails.
  bool xor_blocks(std::string_view nonce, uint64_t first_block, const char* in, char* out,
                  size_t n) const;

 private:
  EVP_MD_CTX* inner_ = nullptr;  // SHA-256 having absorbed key XOR ipad
  EVP_MD_CTX* outer_ = nullptr;  // SHA-256 having absorbed key XOR opad
};

// out = in XOR the first n bytes of the stream, in runs on up to `workers` threads. `beside`,
// when given, runs as one more job while the runs are computed; false when it or the
// library fails.
bool xor_keystream(const KeystreamMac& mac, std::string_view nonce, const char* in, char* out,
                   size_t n, size_t workers, const std::function<bool()>& beside = {});

}  // namespace cipher

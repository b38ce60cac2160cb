/*
 * XORs data with a stream of 32-byte HMAC blocks. The constructor absorbs the padded key into two
 * digest contexts; xor_blocks copies them for each block and leaves them unchanged, which lets
 * pool jobs share one KeystreamMac. xor_keystream gives each job its own slice and starting block
 * number, and gathers their outcomes in one flag.
 */
#include "cipher/keystream.h"

#include <openssl/evp.h>

#include <array>
#include <atomic>

#include "core/workers.h"

namespace cipher {
namespace {

constexpr size_t BLOCK = 32;
constexpr size_t SHA256_BLOCK = 64;

EVP_MD_CTX* prepared(const Key& key, unsigned char pad) {
  std::array<unsigned char, SHA256_BLOCK> block{};
  for (size_t k = 0; k < key.size(); ++k) block[k] = key[k];
  // The pad goes over all 64 bytes: the 32 key bytes are mixed with it, and the zero tail becomes
  // the pad itself.
  for (unsigned char& b : block) b ^= pad;
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  if (ctx != nullptr && EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) == 1 &&
      EVP_DigestUpdate(ctx, block.data(), block.size()) == 1)
    return ctx;
  // Freeing null does nothing, so this serves a failed allocation as well as a failed digest call.
  EVP_MD_CTX_free(ctx);
  return nullptr;
}

}  // namespace

KeystreamMac::KeystreamMac(const Key& key)
    : inner_(prepared(key, 0x36)), outer_(prepared(key, 0x5c)) {}

KeystreamMac::~KeystreamMac() {
  EVP_MD_CTX_free(inner_);
  EVP_MD_CTX_free(outer_);
}

bool KeystreamMac::xor_blocks(std::string_view nonce, uint64_t first_block, const char* in,
                              char* out, size_t n) const {
  if (!ok()) return false;
  EVP_MD_CTX* work = EVP_MD_CTX_new();
  if (work == nullptr) return false;
  bool good = true;
  unsigned char counter[8];
  unsigned char inner[BLOCK];
  unsigned char block[BLOCK];
  uint64_t i = first_block;
  for (size_t pos = 0; pos < n && good; pos += BLOCK, ++i) {
    // Most significant byte first: block 258 ends in the bytes 1, 2.
    for (int k = 0; k < 8; ++k) counter[k] = static_cast<unsigned char>(i >> (56 - 8 * k));
    unsigned len = 0;
    good = EVP_MD_CTX_copy_ex(work, inner_) == 1 &&
           EVP_DigestUpdate(work, nonce.data(), nonce.size()) == 1 &&
           EVP_DigestUpdate(work, counter, sizeof counter) == 1 &&
           EVP_DigestFinal_ex(work, inner, &len) == 1 && len == BLOCK &&
           EVP_MD_CTX_copy_ex(work, outer_) == 1 && EVP_DigestUpdate(work, inner, BLOCK) == 1 &&
           EVP_DigestFinal_ex(work, block, &len) == 1 && len == BLOCK;
    // The last block may be cut short: n = 70 takes 32, 32 and then 6 bytes.
    const size_t take = std::min(BLOCK, n - pos);
    for (size_t k = 0; k < take; ++k)
      out[pos + k] = static_cast<char>(in[pos + k] ^ static_cast<char>(block[k]));
  }
  EVP_MD_CTX_free(work);
  return good;
}

bool xor_keystream(const KeystreamMac& mac, std::string_view nonce, const char* in, char* out,
                   size_t n, size_t workers, const std::function<bool()>& beside) {
  const size_t runs = (n + KEYSTREAM_RUN - 1) / KEYSTREAM_RUN;
  const size_t first = beside ? 1 : 0;
  std::atomic<bool> good{true};
  core::parallel_for(runs + first, workers, [&](size_t job) {
    bool ok;
    if (job < first) {
      ok = beside();
    } else {
      // The division by BLOCK below is exact because a run is a whole number of blocks: the second
      // run starts at byte 65536, block 2048.
      const size_t start = (job - first) * KEYSTREAM_RUN;
      ok = mac.xor_blocks(nonce, start / BLOCK, in + start, out + start,
                          std::min(KEYSTREAM_RUN, n - start));
    }
    if (!ok) good.store(false, std::memory_order_relaxed);
  });
  return good.load();
}

}  // namespace cipher

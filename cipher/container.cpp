/*
 * Turns a value into an encrypted container and back. Writing streams the JSON text through the
 * compressor into one string behind a blank header, XORs the payload in place with the keystream,
 * then fills in nonce and tag. Reading computes the tag over the ciphertext, compares it, and only
 * then inflates and parses. Bytes without the magic skip all of that and go straight to the JSON
 * parser. The overloads without a key argument fetch one with load_key and hand over to the keyed
 * ones.
 */
#include "cipher/container.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <openssl/rand.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <vector>

#include "cipher/keystream.h"
#include "cipher/zstream.h"
#include "core/json.h"
#include "core/text.h"
#include "core/workers.h"

namespace cipher {
namespace {

Error error_of(ErrorKind kind, std::string message) {
  Error e;
  e.kind = kind;
  e.message = std::move(message);
  return e;
}

Error library_error(const char* what) {
  return error_of(ErrorKind::Value, std::string("the crypto library failed to ") + what);
}

// is_valid_utf8 over pieces on the pool, each cut where a character begins.
bool valid_utf8(std::string_view bytes, size_t workers) {
  // Pieces are about 4 MiB: 10 MiB of ASCII gives cuts 0, 4, 8 and 10 MiB, so three pieces. A cut
  // landing on a continuation byte (10xxxxxx) moves forward, since a character split across two
  // pieces would make both look invalid. Empty input gives a single empty piece.
  constexpr size_t PIECE = 4 << 20;
  std::vector<size_t> cuts{0};
  for (size_t at = PIECE; at < bytes.size(); at += PIECE) {
    while (at < bytes.size() && (static_cast<unsigned char>(bytes[at]) & 0xC0) == 0x80) ++at;
    if (at < bytes.size() && at > cuts.back()) cuts.push_back(at);
  }
  cuts.push_back(bytes.size());
  // The flag only ever goes from true to false, so it does not matter which piece clears it first.
  std::atomic<bool> valid{true};
  core::parallel_for(cuts.size() - 1, workers, [&](size_t k) {
    if (!core::text::is_valid_utf8(bytes.substr(cuts[k], cuts[k + 1] - cuts[k])))
      valid.store(false, std::memory_order_relaxed);
  });
  return valid.load();
}

Result<core::Value> parse_json_bytes(std::string_view bytes) {
  Result<core::Value> r;
  const size_t workers = core::worker_count_or_one();
  if (!valid_utf8(bytes, workers)) {
    // The parallel check says only yes or no, so on failure the text is decoded again as a whole
    // to find the offset of the bad byte.
    size_t bad = 0;
    core::text::decode_strict(bytes, &bad);
    r.error = error_of(ErrorKind::Unicode, "the data is not valid UTF-8");
    r.error.offset = bad;
    return r;
  }
  std::string message;
  r.value = core::json_loads_parallel(bytes, workers, &message);
  if (!r.value) r.error = error_of(ErrorKind::Json, message);
  return r;
}

}  // namespace

Hmac::Hmac(const Key& key) {
  EVP_MAC* mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
  // Any failure in the constructor leaves ctx_ null; ok() then reports it and digest() returns
  // false.
  if (mac == nullptr) return;
  ctx_ = EVP_MAC_CTX_new(mac);
  EVP_MAC_free(mac);  // the context keeps its own reference
  if (ctx_ == nullptr) return;
  // A writable array because the parameter constructor takes a non-const char*; the size 0 makes
  // it measure the string itself.
  char digest[] = "SHA256";
  OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                         OSSL_PARAM_construct_end()};
  if (EVP_MAC_init(ctx_, key.data(), key.size(), params) != 1) {
    EVP_MAC_CTX_free(ctx_);
    ctx_ = nullptr;
  }
}

Hmac::~Hmac() { EVP_MAC_CTX_free(ctx_); }

// Each call restarts and advances the shared context, so one object must not be used by two
// threads at once. Feeding the parts in two updates avoids building a joined copy.
bool Hmac::digest(std::string_view a, std::string_view b, Digest& out) {
  if (ctx_ == nullptr) return false;
  // A null key restarts the context under the key it already holds.
  size_t len = 0;
  return EVP_MAC_init(ctx_, nullptr, 0, nullptr) == 1 &&
         EVP_MAC_update(ctx_, reinterpret_cast<const unsigned char*>(a.data()), a.size()) == 1 &&
         EVP_MAC_update(ctx_, reinterpret_cast<const unsigned char*>(b.data()), b.size()) == 1 &&
         EVP_MAC_final(ctx_, out.data(), &len, out.size()) == 1 && len == out.size();
}

Result<Digest> hmac(const Key& key, std::string_view data) {
  Result<Digest> r;
  Hmac mac(key);
  Digest d{};
  if (mac.digest(data, {}, d)) {
    r.value = d;
  } else {
    r.error = library_error("compute an HMAC");
  }
  return r;
}

Result<std::string> keystream(const Key& key, std::string_view nonce, size_t n) {
  Result<std::string> r;
  KeystreamMac mac(key);
  // XOR over zero bytes yields the keystream itself.
  std::string out(n, '\0');
  if (xor_keystream(mac, nonce, out.data(), out.data(), n, core::worker_count_or_one())) {
    r.value = std::move(out);
  } else {
    r.error = library_error("compute the keystream");
  }
  return r;
}

std::optional<std::string> xor_bytes(std::string_view a, std::string_view b) {
  // In hex, a = 12 34 and b = 00 01 02 overlap in two bytes: b's leading 00 passes the check and
  // the result is 13 36. With a = 12 34 56 and b = 01 only the last byte changes, giving 12 34 57.
  std::string out(a);
  // Right-aligned, as integers are: b's excess leading bytes must be zero to fit.
  size_t overlap = std::min(a.size(), b.size());
  for (size_t k = 0; k < b.size() - overlap; ++k) {
    if (b[k] != 0) return std::nullopt;
  }
  const char* bb = b.data() + (b.size() - overlap);
  char* oo = out.data() + (a.size() - overlap);
  for (size_t k = 0; k < overlap; ++k) oo[k] ^= bb[k];
  return out;
}

Result<std::string> encrypt(const Key& key, const core::Value& value) {
  Result<std::string> r;
  // The text goes to the compressor a batch of segments at a time, never held whole.
  const size_t workers = core::worker_count_or_one();
  // The 36 header bytes (4 + 16 + 16) are reserved up front, so the payload never has to be moved
  // to make room.
  std::string out(HEADER_LEN, '\0');
  SegmentWriter writer(out, workers);
  bool compressed = true;
  core::json_dump_chunked(value, core::JsonOptions::compact(true), writer.batch_bytes(),
                          [&](std::string& text, bool done) {
                            // The callback cannot stop the dump, so after a failure the remaining
                            // batches are skipped and the flag stays false.
                            if (compressed)
                              compressed = done ? writer.finish(text) : writer.feed(text);
                          });
  if (!compressed) {
    r.error = error_of(ErrorKind::Value, "zlib failed to compress the cache");
    return r;
  }
  const size_t payload_len = out.size() - HEADER_LEN;
  std::memcpy(out.data(), MAGIC.data(), MAGIC.size());
  // Pointers into out are taken only now that the writer has finished, because growth of the
  // string could have moved its buffer.
  char* nonce = out.data() + MAGIC.size();
  // Each container needs a fresh nonce: the same nonce under the same key repeats the keystream,
  // and two ciphertexts XORed together would then give the XOR of their plaintexts.
  if (RAND_bytes(reinterpret_cast<unsigned char*>(nonce), NONCE_LEN) != 1) {
    r.error = library_error("draw a nonce");
    return r;
  }
  std::string_view nonce_view(nonce, NONCE_LEN);
  KeystreamMac stream(key);
  Hmac mac(key);
  Digest tag{};
  char* body = out.data() + HEADER_LEN;
  // The order matters: the tag covers the ciphertext, so the payload must be encrypted before it
  // is digested.
  if (!xor_keystream(stream, nonce_view, body, body, payload_len, workers) ||
      !mac.digest(nonce_view, std::string_view(out).substr(HEADER_LEN), tag)) {
    r.error = library_error("encrypt the cache");
    return r;
  }
  std::memcpy(out.data() + MAGIC.size() + NONCE_LEN, tag.data(), TAG_LEN);
  r.value = std::move(out);
  return r;
}

Result<core::Value> decrypt(std::string_view data, const Key& key) {
  if (data.substr(0, MAGIC.size()) != MAGIC) return parse_json_bytes(data);
  Result<core::Value> r;
  std::string_view nonce = data.substr(MAGIC.size(), NONCE_LEN);
  // substr throws when its start lies past the end, hence the size tests. A truncated container
  // ends up with a short or empty tag and is refused below.
  std::string_view tag = data.size() > MAGIC.size() + NONCE_LEN
                             ? data.substr(MAGIC.size() + NONCE_LEN, TAG_LEN)
                             : std::string_view();
  std::string_view ciphertext =
      data.size() > HEADER_LEN ? data.substr(HEADER_LEN) : std::string_view();
  // The tag is computed beside the keystream, and checked before anything is decompressed.
  const size_t workers = core::worker_count_or_one();
  KeystreamMac stream(key);
  Hmac mac(key);
  Digest expected{};
  bool tag_computed = false;
  std::unique_ptr<char[]> payload(new char[ciphertext.size()]);
  bool streamed = xor_keystream(stream, nonce, ciphertext.data(), payload.get(), ciphertext.size(),
                                workers, [&] {
                                  // The digest result goes into its own flag and the callback
                                  // returns true regardless, so a failed tag and a failed
                                  // keystream can be told apart afterwards.
                                  tag_computed = mac.digest(nonce, ciphertext, expected);
                                  return true;
                                });
  if (!tag_computed) {
    r.error = library_error("check the cache");
    return r;
  }
  // The length test must come first, since CRYPTO_memcmp reads TAG_LEN bytes from both sides. Its
  // running time does not depend on where the bytes differ. Only the first 16 of the 32 digest
  // bytes are compared, as encrypt stores no more.
  if (tag.size() != TAG_LEN || CRYPTO_memcmp(expected.data(), tag.data(), TAG_LEN) != 0) {
    r.error = error_of(ErrorKind::Value, std::string(INTEGRITY_ERROR));
    return r;
  }
  if (!streamed) {
    r.error = library_error("decrypt the cache");
    return r;
  }
  std::string zlib_error;
  Buffer json;
  if (!inflate_stream(std::string_view(payload.get(), ciphertext.size()), json, zlib_error,
                      workers)) {
    r.error = error_of(ErrorKind::Value, zlib_error);
    return r;
  }
  // The compressed copy is released before parsing to lower peak memory.
  payload.reset();
  return parse_json_bytes(json.view());
}

Result<std::string> encrypt(const core::Value& value) {
  KeyResult k = load_key();
  // The key error is passed on unchanged, so an OS failure keeps its errno and file name.
  if (!k.key) return {std::nullopt, k.error};
  return encrypt(*k.key, value);
}

Result<core::Value> decrypt(std::string_view data) {
  // Tested before load_key, which may create a key file: reading plain JSON must not have that
  // side effect.
  if (data.substr(0, MAGIC.size()) != MAGIC) return parse_json_bytes(data);
  KeyResult k = load_key();
  if (!k.key) return {std::nullopt, k.error};
  return decrypt(data, *k.key);
}

}  // namespace cipher

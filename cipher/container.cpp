#include "cipher/container.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <openssl/rand.h>
#include <zlib.h>

#include <cstring>

#include "core/json.h"
#include "core/text.h"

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

// zlib.decompress of a whole stream.
std::optional<std::string> inflate_all(std::string_view in, std::string& error) {
  z_stream zs{};
  if (inflateInit(&zs) != Z_OK) {
    error = "zlib could not start decompressing";
    return std::nullopt;
  }
  std::string out;
  out.resize(std::max<size_t>(in.size() * 4, 1024));
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  size_t in_left = in.size();
  int rc = Z_OK;
  size_t produced = 0;
  while (rc != Z_STREAM_END) {
    if (zs.avail_in == 0 && in_left) {
      zs.avail_in = static_cast<uInt>(std::min<size_t>(in_left, 1u << 30));
      in_left -= zs.avail_in;
    }
    if (produced == out.size()) out.resize(out.size() * 2);
    size_t room = std::min<size_t>(out.size() - produced, 1u << 30);
    zs.next_out = reinterpret_cast<Bytef*>(out.data() + produced);
    zs.avail_out = static_cast<uInt>(room);
    rc = inflate(&zs, Z_NO_FLUSH);
    produced += room - zs.avail_out;
    if (rc == Z_BUF_ERROR && zs.avail_in == 0 && in_left == 0) {
      error = "Error -5 while decompressing data: incomplete or truncated stream";
      inflateEnd(&zs);
      return std::nullopt;
    }
    if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) {
      error = std::string("Error ") + std::to_string(rc) + " while decompressing data";
      if (zs.msg) error += std::string(": ") + zs.msg;
      inflateEnd(&zs);
      return std::nullopt;
    }
  }
  inflateEnd(&zs);
  out.resize(produced);
  return out;
}

Result<core::Value> parse_json_bytes(std::string_view bytes) {
  Result<core::Value> r;
  if (!core::text::is_valid_utf8(bytes)) {
    size_t bad = 0;
    core::text::decode_strict(bytes, &bad);
    r.error = error_of(ErrorKind::Unicode, "the data is not valid UTF-8");
    r.error.offset = bad;
    return r;
  }
  std::string message;
  r.value = core::json_loads(bytes, &message);
  if (!r.value) r.error = error_of(ErrorKind::Json, message);
  return r;
}

}  // namespace

Hmac::Hmac(const Key& key) {
  EVP_MAC* mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
  if (mac == nullptr) return;
  ctx_ = EVP_MAC_CTX_new(mac);
  EVP_MAC_free(mac);  // the context keeps its own reference
  if (ctx_ == nullptr) return;
  char digest[] = "SHA256";
  OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                         OSSL_PARAM_construct_end()};
  if (EVP_MAC_init(ctx_, key.data(), key.size(), params) != 1) {
    EVP_MAC_CTX_free(ctx_);
    ctx_ = nullptr;
  }
}

Hmac::~Hmac() { EVP_MAC_CTX_free(ctx_); }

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

bool apply_keystream(Hmac& mac, std::string_view nonce, char* data, size_t n) {
  std::string prefix(nonce);
  prefix.resize(nonce.size() + 8);
  char* counter = prefix.data() + nonce.size();
  Digest block{};
  uint64_t i = 0;
  for (size_t pos = 0; pos < n; pos += block.size(), ++i) {
    for (int k = 0; k < 8; ++k) counter[k] = static_cast<char>((i >> (56 - 8 * k)) & 0xff);
    if (!mac.digest(prefix, {}, block)) return false;
    size_t take = std::min(block.size(), n - pos);
    for (size_t k = 0; k < take; ++k) data[pos + k] ^= static_cast<char>(block[k]);
  }
  return true;
}

Result<std::string> keystream(const Key& key, std::string_view nonce, size_t n) {
  Result<std::string> r;
  Hmac mac(key);
  std::string out(n, '\0');
  if (apply_keystream(mac, nonce, out.data(), n)) {
    r.value = std::move(out);
  } else {
    r.error = library_error("compute the keystream");
  }
  return r;
}

std::optional<std::string> xor_bytes(std::string_view a, std::string_view b) {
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
  std::string json;
  core::json_dump_to(json, value, core::JsonOptions::compact(true));
  uLongf payload_len = compressBound(static_cast<uLong>(json.size()));
  std::string out(HEADER_LEN + payload_len, '\0');
  auto* payload = reinterpret_cast<Bytef*>(out.data() + HEADER_LEN);
  if (compress2(payload, &payload_len, reinterpret_cast<const Bytef*>(json.data()),
                static_cast<uLong>(json.size()), COMPRESS_LEVEL) != Z_OK) {
    r.error = error_of(ErrorKind::Value, "zlib failed to compress the cache");
    return r;
  }
  json = std::string();
  out.resize(HEADER_LEN + payload_len);
  std::memcpy(out.data(), MAGIC.data(), MAGIC.size());
  char* nonce = out.data() + MAGIC.size();
  if (RAND_bytes(reinterpret_cast<unsigned char*>(nonce), NONCE_LEN) != 1) {
    r.error = library_error("draw a nonce");
    return r;
  }
  std::string_view nonce_view(nonce, NONCE_LEN);
  Hmac mac(key);
  Digest tag{};
  if (!apply_keystream(mac, nonce_view, out.data() + HEADER_LEN, payload_len) ||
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
  std::string_view tag = data.size() > MAGIC.size() + NONCE_LEN
                             ? data.substr(MAGIC.size() + NONCE_LEN, TAG_LEN)
                             : std::string_view();
  std::string_view ciphertext =
      data.size() > HEADER_LEN ? data.substr(HEADER_LEN) : std::string_view();
  Hmac mac(key);
  Digest expected{};
  if (!mac.digest(nonce, ciphertext, expected)) {
    r.error = library_error("check the cache");
    return r;
  }
  if (tag.size() != TAG_LEN || CRYPTO_memcmp(expected.data(), tag.data(), TAG_LEN) != 0) {
    r.error = error_of(ErrorKind::Value, std::string(INTEGRITY_ERROR));
    return r;
  }
  std::string payload(ciphertext);
  if (!apply_keystream(mac, nonce, payload.data(), payload.size())) {
    r.error = library_error("decrypt the cache");
    return r;
  }
  std::string zlib_error;
  std::optional<std::string> json = inflate_all(payload, zlib_error);
  if (!json) {
    r.error = error_of(ErrorKind::Value, zlib_error);
    return r;
  }
  payload = std::string();
  return parse_json_bytes(*json);
}

Result<std::string> encrypt(const core::Value& value) {
  KeyResult k = load_key();
  if (!k.key) return {std::nullopt, k.error};
  return encrypt(*k.key, value);
}

Result<core::Value> decrypt(std::string_view data) {
  if (data.substr(0, MAGIC.size()) != MAGIC) return parse_json_bytes(data);
  KeyResult k = load_key();
  if (!k.key) return {std::nullopt, k.error};
  return decrypt(data, *k.key);
}

}  // namespace cipher

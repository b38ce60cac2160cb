// The cache cipher's decrypt under a fixed test key: any bytes must give a value or an
// error. With the first byte even the rest is passed as it is (plain JSON, a foreign or
// forged container); odd, the rest is sealed into a container whose tag checks under the
// key, so the decompression and the JSON reading behind the check are reached too.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "cipher/container.h"

namespace {

cipher::Key test_key() {
  cipher::Key key{};
  for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<unsigned char>(0xA0 + i);
  return key;
}

const cipher::Key KEY = test_key();
constexpr std::string_view NONCE = "0123456789abcdef";

// MAGIC | nonce | tag | (stream XOR keystream): `stream` is what decryption hands to zlib.
std::string seal(std::string_view stream) {
  cipher::Result<std::string> ks = cipher::keystream(KEY, NONCE, stream.size());
  if (!ks.value) std::abort();
  std::string body(stream);
  for (size_t i = 0; i < body.size(); ++i) body[i] ^= (*ks.value)[i];
  cipher::Result<cipher::Digest> tag = cipher::hmac(KEY, std::string(NONCE) + body);
  if (!tag.value) std::abort();
  std::string out(cipher::MAGIC);
  out.append(NONCE);
  out.append(reinterpret_cast<const char*>(tag.value->data()), cipher::TAG_LEN);
  out.append(body);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return -1;
  std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  cipher::Result<core::Value> r =
      (data[0] & 1) ? cipher::decrypt(seal(rest), KEY) : cipher::decrypt(rest, KEY);
  if (r.value.has_value() == static_cast<bool>(r.error)) std::abort();
  return 0;
}

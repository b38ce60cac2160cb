#pragma once
// The cache key: 32 bytes, the same for every writer and reader of a user's caches.
#include <array>
#include <optional>
#include <string>

#include "cipher/error.h"

namespace cipher {

using Key = std::array<unsigned char, 32>;

inline constexpr const char* KEY_ENV = "TOLVAR_CACHE_KEY";
inline constexpr const char* KEY_FILE_NAME = "cache.key";

struct KeyResult {
  std::optional<Key> key;
  Error error;  // when there is no key
};

// TOLVAR_CACHE_KEY (64 hexadecimal digits) when it is set and not empty; otherwise the
// per-user key file under $XDG_CONFIG_HOME/tolvar/ (an absolute setting only) or
// ~/.config/tolvar/, created with a fresh random key and mode 0600 on first use. A
// malformed setting or file is an error, never a reason to use another key.
KeyResult load_key();

// The key file's path from the environment, without touching the file system.
std::optional<std::string> key_file_path(Error* error = nullptr);

// 64 hexadecimal digits (either case) to a key.
std::optional<Key> parse_key_hex(std::string_view hex);

}  // namespace cipher

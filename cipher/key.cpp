/*
 * Finds the cipher key, creating one on first use. load_key takes the environment setting if there
 * is one, otherwise the key file under the user's configuration directory, and makes a new file
 * only when none exists. Failures travel back as an Error beside an empty key. Both sources hold
 * the key as hexadecimal text and go through parse_key_hex.
 */
#include "cipher/key.h"

#include <fcntl.h>
#include <openssl/rand.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

namespace cipher {
namespace {

Error os_error(int err, const std::string& path) {
  Error e;
  e.kind = ErrorKind::OS;
  e.os_errno = err;
  e.message = std::strerror(err);
  e.filename = path;
  return e;
}

Error value_error(std::string message) {
  Error e;
  e.kind = ErrorKind::Value;
  e.message = std::move(message);
  return e;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// High nibble first, so byte 0x3f becomes "3f"; parse_key_hex reads the result back to the same
// key.
std::string to_hex(const Key& key) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : key) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

std::optional<std::string> home_dir() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home) return std::string(home);
  // The passwd entry's strings live in this buffer, so the directory is copied out before it goes
  // away.
  std::vector<char> buf(16384);
  struct passwd pw {};
  struct passwd* found = nullptr;
  if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr && *found->pw_dir) {
    return std::string(found->pw_dir);
  }
  return std::nullopt;
}

// mkdir -p, new components private to the user.
bool make_dirs(const std::string& dir, Error& error) {
  // Starting at 1 skips the leading slash, and running to size() includes the last component:
  // "/a/b" makes "/a", then "/a/b".
  for (size_t pos = 1; pos <= dir.size(); ++pos) {
    if (pos != dir.size() && dir[pos] != '/') continue;
    std::string part = dir.substr(0, pos);
    // An existing component is accepted and its mode left alone.
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
      error = os_error(errno, part);
      return false;
    }
  }
  return true;
}

// Missing is kept apart from Failed because only a missing file may lead to a new key; an
// unreadable or malformed one must be reported.
enum class ReadOutcome { Found, Missing, Failed };

ReadOutcome read_key_file(const std::string& path, Key& key, Error& error) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return ReadOutcome::Missing;
    error = os_error(errno, path);
    return ReadOutcome::Failed;
  }
  std::string text;
  char buf[256];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = os_error(errno, path);
      ::close(fd);
      return ReadOutcome::Failed;
    }
    // Caps what an oversized file can load: at most 4096 + 256 bytes are held.
    if (n == 0 || text.size() > 4096) break;
    text.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  // Surrounding whitespace is dropped because create_key_file ends the file with a newline, which
  // would spoil the exact length check.
  std::string_view hex = text;
  while (!hex.empty() && std::strchr(" \t\r\n", hex.back())) hex.remove_suffix(1);
  while (!hex.empty() && std::strchr(" \t\r\n", hex.front())) hex.remove_prefix(1);
  std::optional<Key> parsed = parse_key_hex(hex);
  if (!parsed) {
    error = value_error("the cache key file " + path + " must hold 64 hexadecimal digits");
    return ReadOutcome::Failed;
  }
  key = *parsed;
  return ReadOutcome::Found;
}

bool write_all(int fd, std::string_view text) {
  // write may accept only part of the text, so the loop continues with the rest.
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    text.remove_prefix(static_cast<size_t>(n));
  }
  // Synced before the caller links the file into place, so the final name does not appear ahead of
  // its contents.
  return ::fsync(fd) == 0;
}

// Writes a new key into a private temporary file and links it into place, so that a
// reader never sees a half-written key and two first uses agree on one key (the loser
// of the race reads the winner's file).
KeyResult create_key_file(const std::string& dir, const std::string& path) {
  KeyResult r;
  Key key{};
  if (RAND_bytes(key.data(), static_cast<int>(key.size())) != 1) {
    r.error = value_error("the secure random source failed to produce a cache key");
    return r;
  }
  unsigned char salt[8];
  if (RAND_bytes(salt, sizeof salt) != 1) {
    r.error = value_error("the secure random source failed to produce a cache key");
    return r;
  }
  std::string tmp = path + ".";
  // One digit from the low half of each salt byte gives an eight-character suffix. The temporary
  // file sits beside the final one because a hard link cannot cross file systems.
  for (unsigned char b : salt) tmp += "0123456789abcdef"[b & 15];
  tmp += ".tmp";
  // O_EXCL makes a name collision fail instead of reusing someone else's file.
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    r.error = os_error(errno, dir);
    return r;
  }
  bool written = write_all(fd, to_hex(key) + "\n");
  // Saved at once, since close and unlink may overwrite errno. A write that returned 0 may leave
  // it unset, and EIO stands in below.
  int write_errno = errno;
  ::close(fd);
  if (!written) {
    ::unlink(tmp.c_str());
    r.error = os_error(write_errno ? write_errno : EIO, tmp);
    return r;
  }
  // link fails with EEXIST when the path is taken, whereas rename would replace a key another
  // process may already be using.
  int linked = ::link(tmp.c_str(), path.c_str());
  int link_errno = errno;
  ::unlink(tmp.c_str());
  if (linked != 0 && link_errno != EEXIST) {
    r.error = os_error(link_errno, path);
    return r;
  }
  if (linked == 0) {
    r.key = key;
    return r;
  }
  Key existing{};
  switch (read_key_file(path, existing, r.error)) {
    case ReadOutcome::Found:
      r.key = existing;
      break;
    case ReadOutcome::Missing:
      // The winner's file vanished between the link and the read; this is reported, not retried.
      r.error = os_error(ENOENT, path);
      break;
    case ReadOutcome::Failed:
      break;
  }
  return r;
}

}  // namespace

std::optional<Key> parse_key_hex(std::string_view hex) {
  Key key{};
  // The exact length keeps both indexes below in range. For "a3" the digits are 10 and 3, giving
  // 10 * 16 + 3 = 163.
  if (hex.size() != key.size() * 2) return std::nullopt;
  for (size_t i = 0; i < key.size(); ++i) {
    int hi = hex_digit(hex[2 * i]);
    int lo = hex_digit(hex[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    key[i] = static_cast<unsigned char>(hi * 16 + lo);
  }
  return key;
}

std::optional<std::string> key_file_path(Error* error) {
  std::string dir;
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  // A relative or empty XDG_CONFIG_HOME is ignored and the home directory used instead.
  if (xdg != nullptr && xdg[0] == '/') {
    dir = xdg;
  } else if (std::optional<std::string> home = home_dir()) {
    dir = *home + "/.config";
  } else {
    if (error) *error = value_error("cannot find the home directory for the cache key file");
    return std::nullopt;
  }
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir + "/tolvar/" + KEY_FILE_NAME;
}

KeyResult load_key() {
  KeyResult r;
  if (const char* env = std::getenv(KEY_ENV); env != nullptr && *env) {
    // A malformed setting is an error and does not fall back to the key file; an empty one counts
    // as unset.
    r.key = parse_key_hex(env);
    if (!r.key) {
      r.error =
          value_error(std::string(KEY_ENV) + " must be 64 hexadecimal digits (a 32-byte key)");
    }
    return r;
  }
  std::optional<std::string> path = key_file_path(&r.error);
  if (!path) return r;
  Key key{};
  switch (read_key_file(*path, key, r.error)) {
    case ReadOutcome::Found:
      r.key = key;
      return r;
    case ReadOutcome::Failed:
      return r;
    case ReadOutcome::Missing:
      break;
  }
  // key_file_path always puts a slash before the file name, so rfind finds one.
  std::string dir = path->substr(0, path->rfind('/'));
  if (!make_dirs(dir, r.error)) return r;
  return create_key_file(dir, *path);
}

}  // namespace cipher

/*
 * Does POSIX file work on paths held as host text: UTF-8 in which a byte that fits no valid
 * sequence stands as an escaped three-byte surrogate. os_bytes undoes the escapes before a system
 * call, and host_text_of_os_bytes makes them for names that come back. Failures travel as errno
 * values or extra codes such as HOLDS_NUL, which os_error_type and os_error_text turn into an
 * exception name and a message. Replacing a file means writing a temporary one beside it and
 * renaming. The functions ending in _below first walk from the resolved root by directory
 * descriptors, refusing links, then act on the last name relative to its open parent.
 */
#include "core/fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <unordered_map>
#include <vector>

#include "core/paths.h"
#include "core/text.h"

namespace core::fs {

namespace {

// Length of the valid UTF-8 sequence starting at s[i] (surrogates are not valid), or 0.
size_t valid_sequence(std::string_view s, size_t i) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data()) + i;
  const size_t left = s.size() - i;
  const unsigned char b = p[0];
  if (b < 0x80) return 1;
  // The bound is tested before the byte is read, so a sequence cut off by the end of the text
  // gives 0.
  auto cont = [&](size_t k) { return k < left && (p[k] & 0xC0) == 0x80; };
  // 0xC0 and 0xC1 are left out: they could only spell ASCII in two bytes, which UTF-8 forbids.
  if (b >= 0xC2 && b <= 0xDF) return cont(1) ? 2 : 0;
  if (b >= 0xE0 && b <= 0xEF) {
    if (!cont(1) || !cont(2)) return 0;
    // E0 followed by less than A0 would be an overlong form of a code point below U+0800.
    if (b == 0xE0 && p[1] < 0xA0) return 0;
    // ED A0 and up would be U+D800..U+DFFF. Were it accepted, raw bytes ED B2 80 would pass
    // through here unescaped and os_bytes would later shrink them to the single byte 80.
    if (b == 0xED && p[1] >= 0xA0) return 0;
    return 3;
  }
  if (b >= 0xF0 && b <= 0xF4) {
    if (!cont(1) || !cont(2) || !cont(3)) return 0;
    // The same two limits for four bytes: F0 below 90 is overlong, F4 from 90 on lies above
    // U+10FFFF.
    if (b == 0xF0 && p[1] < 0x90) return 0;
    if (b == 0xF4 && p[1] >= 0x90) return 0;
    return 4;
  }
  return 0;
}

// An escaped byte: U+DC80..U+DCFF in its three-byte form.
bool escaped_byte_at(std::string_view s, size_t i) {
  // ED B2 80..BF covers U+DC80..U+DCBF and ED B3 80..BF covers U+DCC0..U+DCFF. The length test
  // comes first, so the next two bytes may be read.
  return i + 2 < s.size() && static_cast<unsigned char>(s[i]) == 0xED &&
         (static_cast<unsigned char>(s[i + 1]) == 0xB2 ||
          static_cast<unsigned char>(s[i + 1]) == 0xB3) &&
         (static_cast<unsigned char>(s[i + 2]) & 0xC0) == 0x80;
}

bool all_ascii(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

// Text with a NUL comes out empty, so the system call fails on an empty path instead of acting on
// the part before the NUL.
std::string c_path(std::string_view host_text) { return os_bytes(host_text); }

// Declared ahead because read_os_file_bytes calls it before its definition. It owns `fd` and
// closes it on success and failure alike.
std::optional<std::string> read_fd(int fd, int* err_no);

}  // namespace

// Keeps valid sequences as they are and escapes the other bytes one at a time, so that os_bytes
// can restore them.
std::string host_text_of_os_bytes(std::string_view bytes) {
  if (all_ascii(bytes) || core::text::is_valid_utf8(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size() + 8);
  for (size_t i = 0; i < bytes.size();) {
    size_t n = valid_sequence(bytes, i);
    if (n) {
      out.append(bytes.substr(i, n));
      i += n;
      continue;
    }
    // valid_sequence accepts each byte below 0x80, so the byte here is 0x80 or more. Byte FF gives
    // U+DCFF, written as ED B3 BF.
    const unsigned cp = 0xDC00u + static_cast<unsigned char>(bytes[i]);
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
    ++i;
  }
  return out;
}

// A C string ends at its first NUL, so text holding one cannot reach a system call whole.
bool holds_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

std::string nul_refusal(std::string_view what) {
  return std::string(what) + " contains a NUL byte";
}

// The inverse of host_text_of_os_bytes. Text with a NUL gives an empty string, so a caller that
// must tell this from an empty path has to ask holds_nul first.
std::string os_bytes(std::string_view host_text) {
  if (holds_nul(host_text)) return std::string();
  // Every escape begins with ED; without that byte there is nothing to undo.
  if (host_text.find('\xED') == std::string_view::npos) return std::string(host_text);
  std::string out;
  out.reserve(host_text.size());
  for (size_t i = 0; i < host_text.size();) {
    if (escaped_byte_at(host_text, i)) {
      // ED B3 BF gives (0x33 << 6) | 0x3F = 0xCFF, whose low byte is the FF that was escaped.
      const unsigned cp = ((static_cast<unsigned char>(host_text[i + 1]) & 0x3F) << 6) |
                          (static_cast<unsigned char>(host_text[i + 2]) & 0x3F);
      out += static_cast<char>(cp & 0xFF);  // low byte of 0xDC80..0xDCFF
      i += 3;
    } else {
      // Other sequences that begin with ED, such as ED 95 9C (U+D55C), are ordinary text and are
      // copied byte by byte.
      out += host_text[i++];
    }
  }
  return out;
}

// Lowers a file name while leaving escaped bytes untouched: they stand for raw bytes of the name,
// not for letters.
std::string lower_name(std::string_view name) {
  if (all_ascii(name)) {
    std::string out(name);
    for (char& c : out)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return out;
  }
  if (name.find('\xED') == std::string_view::npos) return core::text::lower(name);
  std::string out;
  // `start` marks the first byte not yet written to `out`; the text between two escapes is lowered
  // as one piece.
  size_t start = 0;
  for (size_t i = 0; i < name.size();) {
    if (escaped_byte_at(name, i)) {
      out += core::text::lower(name.substr(start, i - start));
      out.append(name.substr(i, 3));
      i += 3;
      start = i;
    } else {
      ++i;
    }
  }
  out += core::text::lower(name.substr(start));
  return out;
}

// Gives the Python exception class that belongs to an error code; a code without a subclass of its
// own is a plain OSError. The extra codes share this switch with the errno values, so they must
// differ from each one listed, or the duplicate case labels will not compile.
std::string os_error_type(int err) {
  switch (err) {
    case NOT_REGULAR_FILE:
    case LINK_ON_THE_WAY:
    case NOT_BELOW_ROOT:
    case IS_A_LINK:
      return "OSError";
    case HOLDS_NUL:
      return "ValueError";
    case ENOENT:
      return "FileNotFoundError";
    case EACCES:
    case EPERM:
      return "PermissionError";
    case EISDIR:
      return "IsADirectoryError";
    case ENOTDIR:
      return "NotADirectoryError";
    case EEXIST:
      return "FileExistsError";
    case EINTR:
      return "InterruptedError";
    // On Linux EWOULDBLOCK has the same value as EAGAIN and needs no label.
    case EAGAIN:
    case EALREADY:
    case EINPROGRESS:
      return "BlockingIOError";
    case ETIMEDOUT:
      return "TimeoutError";
    case EPIPE:
    case ESHUTDOWN:
      return "BrokenPipeError";
    case ECHILD:
      return "ChildProcessError";
    case ESRCH:
      return "ProcessLookupError";
    case ECONNABORTED:
      return "ConnectionAbortedError";
    case ECONNREFUSED:
      return "ConnectionRefusedError";
    case ECONNRESET:
      return "ConnectionResetError";
    default:
      return "OSError";
  }
}

// The extra codes are answered first, because strerror has no text for them. The rest take
// Python's form: ENOENT gives "[Errno 2] No such file or directory: " and then the repr of the
// path.
std::string os_error_text(int err, std::string_view path) {
  if (err == NOT_REGULAR_FILE) return "not a regular file: " + core::text::repr(path);
  if (err == HOLDS_NUL) return "embedded null byte in " + core::text::repr(path);
  if (err == LINK_ON_THE_WAY)
    return "a symbolic link stands on the way to " + core::text::repr(path) +
           " (it was not there when the path was checked) -- it is not followed, nothing was "
           "changed";
  if (err == IS_A_LINK)
    return core::text::repr(path) +
           " is a symbolic link -- the project's state is never kept or read through a link "
           "(remove the link and the directory is made anew)";
  if (err == NOT_BELOW_ROOT)
    return core::text::repr(path) +
           " resolves outside the project root (a symbolic link leads out?) -- it is not touched";
  return "[Errno " + std::to_string(err) + "] " + std::strerror(err) + ": " +
         core::text::repr(path);
}

// Follows links, so a link to a file counts as a file and a dangling one as missing. Every other
// failure of stat, such as a parent that may not be searched, also counts as missing.
PathKind path_kind(std::string_view path) {
  struct stat st;
  if (::stat(c_path(path).c_str(), &st) != 0) return PathKind::missing;
  if (S_ISREG(st.st_mode)) return PathKind::file;
  if (S_ISDIR(st.st_mode)) return PathKind::directory;
  return PathKind::other;
}

// lstat looks at the entry itself, so a dangling link still counts as a link.
bool is_symlink(std::string_view path) {
  struct stat st;
  return ::lstat(c_path(path).c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

std::string current_directory() {
  std::vector<char> buf(4096);
  for (;;) {
    if (::getcwd(buf.data(), buf.size())) return host_text_of_os_bytes(buf.data());
    // ERANGE means the buffer is too small and is doubled; any other failure, such as a removed
    // working directory, falls back to the root.
    if (errno != ERANGE) return "/";
    buf.resize(buf.size() * 2);
  }
}

// `path` holds the resolved prefix throughout, and a missing entry is no error. For /a/l/x with l
// linking to ../b and no other links: "a" gives /a; l pushes a marker, then ".." and "b"; these
// lead to / and /b; the marker records /a/l as /b; x then gives /b/x.
std::string resolve_path(std::string_view path_in) {
  // The host's realpath, non-strict: a stack of parts still to walk, where a marker entry
  // records the fully resolved target of a link once its parts are used up.
  const std::string filename = core::paths::normalize(path_in);
  // Folding ".." would drop the NUL and with it the sign that this is no path at all:
  // kept, it fails every containment test.
  if (holds_nul(filename)) return filename;
  struct Part {
    std::string text;
    bool marker = false;  // `text` is a link whose resolution has just completed
  };
  std::vector<Part> rest;
  // s.split("/") pushed in reverse, so the first part is popped first.
  auto push_parts = [&rest](std::string_view s) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    for (size_t slash; (slash = s.find('/', start)) != std::string_view::npos; start = slash + 1)
      parts.push_back(s.substr(start, slash - start));
    parts.push_back(s.substr(start));
    for (size_t i = parts.size(); i-- > 0;) rest.push_back({std::string(parts[i]), false});
    return parts.size();
  };
  // Counts real parts and not markers, so the walk ends as soon as nothing but markers is left.
  size_t part_count = push_parts(filename);
  std::string path = !filename.empty() && filename[0] == '/' ? "/" : current_directory();
  std::unordered_map<std::string, std::optional<std::string>> seen;
  while (part_count) {
    Part part = std::move(rest.back());
    rest.pop_back();
    if (part.marker) {
      // The parts of the link's target have just been used up, so `path` is now what the link
      // resolves to.
      seen[part.text] = path;
      continue;
    }
    --part_count;
    const std::string& name = part.text;
    if (name.empty() || name == ".") continue;
    if (name == "..") {
      size_t slash = path.rfind('/');
      // Cutting the last name gives the true parent because `path` has its links resolved already:
      // /a/b becomes /a, and /a becomes /.
      path = slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
      continue;
    }
    std::string newpath = path == "/" ? path + name : path + "/" + name;
    struct stat st;
    const std::string os_path = c_path(newpath);
    // An entry that is missing, cannot be examined or is no link is taken by its name, and the
    // walk goes on.
    if (::lstat(os_path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
      path = std::move(newpath);
      continue;
    }
    auto it = seen.find(newpath);
    if (it != seen.end()) {
      // A cached resolution, or a loop: the looping link stays as it is.
      path = it->second ? *it->second : newpath;
      continue;
    }
    std::string target;
    {
      std::vector<char> buf(256);
      for (;;) {
        ssize_t n = ::readlink(os_path.c_str(), buf.data(), buf.size());
        if (n < 0) break;
        // readlink cuts a long target without saying so. A result that fills the buffer, 256 of
        // 256 bytes, may be incomplete and is read again with 512.
        if (static_cast<size_t>(n) < buf.size()) {
          target.assign(buf.data(), static_cast<size_t>(n));
          break;
        }
        buf.resize(buf.size() * 2);
      }
    }
    // The link could not be read, so it stays in the result under its own name.
    if (target.empty()) {
      path = std::move(newpath);
      continue;
    }
    target = host_text_of_os_bytes(target);
    // An absolute target starts over at the root. For a relative one `path` is still the directory
    // that holds the link, since `newpath` was not assigned to it.
    if (target[0] == '/') path.assign(1, '/');  // not = "/": GCC 12 -Wrestrict
    // An empty entry means that the resolution is under way; meeting the link again before its
    // marker is popped is a loop.
    seen[newpath] = std::nullopt;
    // Pushed before the parts of the target, so it is popped after them.
    rest.push_back({newpath, true});
    part_count += push_parts(target);
  }
  return core::paths::normalize(path);
}

// Compares text and looks up neither links nor "..", so both paths should be resolved beforehand.
// The character after the prefix must be a slash: /a/b holds /a/b/c but not /a/bc.
bool is_within(std::string_view path, std::string_view root) {
  if (holds_nul(path) || holds_nul(root)) return false;
  if (root == "/") return !path.empty() && path[0] == '/';
  return path.size() >= root.size() && path.compare(0, root.size(), root) == 0 &&
         (path.size() == root.size() || path[root.size()] == '/');
}

// Tests for a NUL itself so that the caller sees HOLDS_NUL and not the error of an empty path.
std::optional<std::string> read_file_bytes(std::string_view path, int* err_no) {
  if (holds_nul(path)) {
    if (err_no) *err_no = HOLDS_NUL;
    return std::nullopt;
  }
  return read_os_file_bytes(c_path(path), err_no);
}

std::optional<std::string> read_os_file_bytes(const std::string& os_path, int* err_no) {
  auto fail = [err_no](int err) -> std::optional<std::string> {
    if (err_no) *err_no = err;
    return std::nullopt;
  };
  // A stat first, so a device is not even opened; the fstat after the non-blocking open
  // settles what was opened when the path changed in between.
  struct stat st;
  // A failed stat is passed over here; the open below then reports its own errno.
  if (::stat(os_path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
    return fail(S_ISDIR(st.st_mode) ? EISDIR : NOT_REGULAR_FILE);
  // O_NONBLOCK lets the open of a pipe without a writer return at once; read_fd then refuses it as
  // not regular.
  int fd = ::open(os_path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return fail(errno);
  return read_fd(fd, err_no);
}

namespace {

// The rest of an open regular file, closing it.
std::optional<std::string> read_fd(int fd, int* err_no) {
  auto fail = [err_no](int err) -> std::optional<std::string> {
    if (err_no) *err_no = err;
    return std::nullopt;
  };
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    const int err = S_ISDIR(st.st_mode) ? EISDIR : NOT_REGULAR_FILE;
    ::close(fd);
    return fail(err);
  }
  // The size is a hint: files under /proc report 0, and a file can grow while it is read. The
  // extra byte lets the end be seen without growing: a 10-byte file gets 11 bytes, one read
  // returns 10 and the next returns 0.
  size_t expected = st.st_size > 0 ? static_cast<size_t>(st.st_size) : 0;
  std::string bytes;
  bytes.resize(expected + 1);
  size_t len = 0;
  for (;;) {
    // A full buffer has to grow before the next read, since a request for 0 bytes returns 0 and
    // would look like the end of the file.
    if (len == bytes.size()) bytes.resize(bytes.size() * 2);
    ssize_t got = ::read(fd, bytes.data() + len, bytes.size() - len);
    if (got < 0) {
      if (errno == EINTR) continue;
      // Saved before the close, which may set errno itself.
      const int err = errno;
      ::close(fd);
      return fail(err);
    }
    if (got == 0) break;
    len += static_cast<size_t>(got);
  }
  ::close(fd);
  bytes.resize(len);
  return bytes;
}

}  // namespace

// Modification time in nanoseconds and size, of the file a link leads to. A time of 2 s and 5 ns
// gives 2000000005; the seconds are widened to 64 bits before they are multiplied.
std::optional<StatKey> stat_key(std::string_view path, int* err_no) {
  struct stat st;
  if (::stat(c_path(path).c_str(), &st) != 0) {
    if (err_no) *err_no = errno;
    return std::nullopt;
  }
  return StatKey{static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
                 static_cast<int64_t>(st.st_size)};
}

// rename puts the new file in place in one step, replacing an existing target. It works within one
// file system; across two it fails with EXDEV.
int replace_file(std::string_view from, std::string_view to) {
  return ::rename(c_path(from).c_str(), c_path(to).c_str()) == 0 ? 0 : errno;
}

// The result of the close is dropped here, so a caller that must know of a late write error calls
// close() first.
OutputFile::~OutputFile() { close(); }

// A file still open is closed first and its result is dropped. Without `append` an existing file
// is emptied right here, before anything is written.
int OutputFile::open(std::string_view path, bool append) {
  close();
  const int mode = append ? O_APPEND : O_TRUNC;
  fd_ = ::open(c_path(path).c_str(), O_WRONLY | O_CREAT | mode | O_CLOEXEC, 0666);
  return fd_ < 0 ? errno : 0;
}

// A write may take fewer bytes than offered, so the loop goes on from `done`. After an error the
// bytes written so far stay in the file.
int OutputFile::write(std::string_view bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    done += static_cast<size_t>(n);
  }
  return 0;
}

int OutputFile::close() {
  if (fd_ < 0) return 0;
  const int rc = ::close(fd_);
  // Cleared even when the close failed: Linux has freed the descriptor by then, and closing the
  // number again could hit a file opened since. A second call returns 0.
  fd_ = -1;
  return rc != 0 ? errno : 0;
}

// Makes a path absolute by its text, without resolving links here as resolve_path does.
std::string abspath(std::string_view path) {
  if (core::paths::is_absolute(path)) return core::paths::normpath(path);
  return core::paths::normpath(core::paths::posix_join(current_directory(), path));
}

namespace {

// Writes everything or returns the errno that stopped it, repeating after short writes and
// signals. The descriptor stays open for the caller.
int write_all(int fd, std::string_view bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    done += static_cast<size_t>(n);
  }
  return 0;
}

mode_t process_umask() {
  // umask() itself can only be read by setting it, which would race other threads.
  std::ifstream status("/proc/self/status");
  std::string line;
  // In a line such as "Umask:" + tab + "0022", strtol starts after the six characters of the
  // label, skips the tab and reads octal.
  while (std::getline(status, line))
    if (line.rfind("Umask:", 0) == 0)
      return static_cast<mode_t>(std::strtol(line.c_str() + 6, nullptr, 8));
  // The usual umask when the line is not found; it turns 0666 into 0644.
  return 022;
}

}  // namespace

// O_EXCL joins the test and the creation in one step: an existing name, even a dangling link,
// gives EEXIST.
int create_file(std::string_view path, std::string_view bytes) {
  int fd = ::open(c_path(path).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return errno;
  int rc = write_all(fd, bytes);
  // The close can report a write error of its own, but the first error is the one returned.
  if (::close(fd) != 0 && rc == 0) rc = errno;
  return rc;
}

// A replacement that was never committed is undone here.
ReplacementFile::~ReplacementFile() { discard(); }

// Drops the temporary file and leaves the target alone. `temp_` is empty after a commit and when
// writing in place, so nothing is unlinked then.
void ReplacementFile::discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temp_.empty()) ::unlink(temp_.c_str());
  temp_.clear();
}

// To be followed by write() and then commit(). A device or pipe may be written in place; otherwise
// the bytes go to a temporary file that commit() renames over the target. An empty `temp_` with an
// open `fd_` marks the first case.
int ReplacementFile::open(std::string_view path_in, bool devices_in_place) {
  discard();
  struct stat st;
  if (const std::string given = c_path(path_in);
      devices_in_place && ::stat(given.c_str(), &st) == 0 && !S_ISREG(st.st_mode) &&
      !S_ISDIR(st.st_mode)) {
    // Not opened blocking: a pipe that nobody reads is an error, not a hang.
    fd_ = ::open(given.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) return errno;
    // The flag was wanted for the open alone; left on, a write to a full pipe would fail with
    // EAGAIN instead of waiting.
    const int flags = ::fcntl(fd_, F_GETFL);
    if (flags >= 0) ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK);
    return 0;
  }
  // rename would replace the link itself, so a link is resolved first and the file it points to is
  // replaced.
  const std::string path = is_symlink(path_in) ? resolve_path(path_in) : std::string(path_in);
  target_ = c_path(path);
  if (::stat(target_.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return EISDIR;
    // An existing file keeps its permission bits, a new one gets 0666 less the umask. commit()
    // applies them, as mkostemp creates the file with 0600.
    mode_ = st.st_mode & 07777;
  } else if (errno == ENOENT) {
    mode_ = 0666 & ~process_umask();
  } else {
    return errno;
  }
  const size_t slash = target_.rfind('/');
  const std::string dir = slash == std::string::npos ? "" : target_.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? target_ : target_.substr(slash + 1);
  std::string temp = dir + "." + name + ".tolvar-XXXXXX";
  fd_ = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd_ < 0) return errno;
  // Set after the file exists, so discard() does not unlink a name that was not created here.
  temp_ = std::move(temp);
  return 0;
}

int ReplacementFile::write(std::string_view bytes) {
  if (fd_ < 0) return EBADF;
  return write_all(fd_, bytes);
}

// Ends the replacement. If any step fails before the rename is done, the temporary file is removed
// and the target stays as it was.
int ReplacementFile::commit() {
  if (fd_ < 0) return EBADF;
  if (temp_.empty()) {  // written in place
    const int rc = ::close(fd_) == 0 ? 0 : errno;
    fd_ = -1;
    return rc;
  }
  // The mode is set before the rename, so the target's name does not appear with the temporary
  // 0600.
  int rc = ::fchmod(fd_, static_cast<mode_t>(mode_)) == 0 ? 0 : errno;
  if (::close(fd_) != 0 && rc == 0) rc = errno;
  fd_ = -1;
  if (rc == 0 && ::rename(temp_.c_str(), target_.c_str()) == 0) {
    // The temporary name is gone after the rename; clearing it keeps discard() from unlinking it.
    temp_.clear();
    return 0;
  }
  // With `rc` still 0 it was the rename that failed. Its errno is saved before discard() makes
  // further calls.
  if (rc == 0) rc = errno;
  discard();
  return rc;
}

// On an early failure the destructor of `file` does the cleaning up.
int write_file_atomic(std::string_view path, std::string_view bytes) {
  ReplacementFile file;
  int rc = file.open(path);
  if (rc == 0) rc = file.write(bytes);
  if (rc == 0) rc = file.commit();
  return rc;
}

int make_dirs(std::string_view path) {
  const std::string os_path = c_path(core::paths::normpath(path));
  struct stat st;
  if (::stat(os_path.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? 0 : EEXIST;
  // Every missing level from the top down; a level another process makes meanwhile is fine.
  for (size_t pos = 1; pos <= os_path.size(); ++pos) {
    if (pos != os_path.size() && os_path[pos] != '/') continue;
    const std::string prefix = os_path.substr(0, pos);
    if (::mkdir(prefix.c_str(), 0777) != 0 && errno != EEXIST) return errno;
  }
  // EEXIST from mkdir does not tell a directory from a file, so the end result is looked at once
  // more.
  if (::stat(os_path.c_str(), &st) != 0) return errno;
  return S_ISDIR(st.st_mode) ? 0 : EEXIST;
}

int remove_file(std::string_view path) { return ::unlink(c_path(path).c_str()) == 0 ? 0 : errno; }

namespace {

// shutil.rmtree of the entry `name` (os bytes) of the directory `dir_fd` (or AT_FDCWD),
// `path` naming it in messages.
std::optional<std::string> remove_tree_at(int dir_fd, const std::string& name,
                                          std::string_view path) {
  struct stat st;
  if (::fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    return os_error_text(errno, path);
  if (S_ISLNK(st.st_mode)) return std::string("Cannot call rmtree on a symbolic link");
  // Descriptor-based, as the host's safe rmtree: every step opens relative to its parent
  // with O_NOFOLLOW, so a link swapped in meanwhile is removed, never followed.
  struct Level {
    // Open for as long as the level is on the stack, so the depth of the tree sets how many
    // descriptors are in use.
    DIR* dir;
    std::string path;  // host text, for messages
    std::string name;  // the entry name in the parent (os bytes)
  };
  // `err` is passed by value and so is read before closedir can change errno. `where` may refer to
  // a path inside the stack, so the levels are closed but not popped.
  auto fail = [](std::vector<Level>& stack, int err, const std::string& where) {
    for (Level& l : stack) ::closedir(l.dir);
    return std::optional<std::string>(os_error_text(err, where));
  };
  int top_fd = ::openat(dir_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (top_fd < 0) return os_error_text(errno, path);
  std::vector<Level> stack;
  // On success the stream owns the descriptor and closedir closes both; on failure it still has to
  // be closed by hand.
  DIR* d = ::fdopendir(top_fd);
  if (!d) {
    int e = errno;
    ::close(top_fd);
    return os_error_text(e, path);
  }
  stack.push_back({d, std::string(path), ""});
  // Depth first: for t/d/f the stack holds t, then d; f is unlinked, d runs out and is removed
  // through t, then t runs out. t itself is removed after the loop, relative to `dir_fd`.
  while (!stack.empty()) {
    // Taken anew in each round, because push_back and pop_back below make the reference invalid.
    Level& cur = stack.back();
    // readdir returns null both at the end and on an error; errno, cleared beforehand, tells them
    // apart.
    errno = 0;
    struct dirent* ent = ::readdir(cur.dir);
    if (!ent) {
      if (errno != 0) return fail(stack, errno, cur.path);
      Level done = std::move(cur);
      stack.pop_back();
      ::closedir(done.dir);
      if (stack.empty()) break;
      if (::unlinkat(::dirfd(stack.back().dir), done.name.c_str(), AT_REMOVEDIR) != 0)
        return fail(stack, errno, done.path);
      continue;
    }
    const std::string entry = ent->d_name;
    if (entry == "." || entry == "..") continue;
    const std::string child_path = cur.path + "/" + host_text_of_os_bytes(entry);
    const int parent_fd = ::dirfd(cur.dir);
    struct stat cst;
    if (::fstatat(parent_fd, entry.c_str(), &cst, AT_SYMLINK_NOFOLLOW) != 0)
      return fail(stack, errno, child_path);
    // Everything that is no directory, links included, is unlinked by name without being opened.
    if (S_ISDIR(cst.st_mode)) {
      int fd = ::openat(parent_fd, entry.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (fd < 0) return fail(stack, errno, child_path);
      DIR* sub = ::fdopendir(fd);
      if (!sub) {
        int e = errno;
        ::close(fd);
        return fail(stack, e, child_path);
      }
      stack.push_back({sub, child_path, entry});
    } else if (::unlinkat(parent_fd, entry.c_str(), 0) != 0) {
      return fail(stack, errno, child_path);
    }
  }
  if (::unlinkat(dir_fd, name.c_str(), AT_REMOVEDIR) != 0) return os_error_text(errno, path);
  return std::nullopt;
}

// The walk of an act below a root: the open directory that holds the last name, and that
// name (os bytes; empty when the path is the root itself).
struct Below {
  // Closed by the destructor. Copying is disabled because two owners would close the same number
  // twice.
  int parent_fd = -1;
  std::string name;
  Below() = default;
  Below(const Below&) = delete;
  Below& operator=(const Below&) = delete;
  ~Below() {
    if (parent_fd >= 0) ::close(parent_fd);
  }
};

// A directory entry met where a directory was expected: a link is the swap this guards
// against, anything else is simply not a directory.
int not_a_directory(int dir_fd, const std::string& name) {
  struct stat st;
  if (::fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
    return LINK_ON_THE_WAY;
  return ENOTDIR;
}

// For root /p and path /p/a/b.txt this opens /p, then a, and hands out the descriptor of a with
// the name b.txt. The last part is neither opened nor tested, which is left to the caller.
// `make_dirs` creates missing directories on the way, but not the last name.
int walk_below(std::string_view root, std::string_view path, bool make_dirs, Below& out) {
  if (holds_nul(root) || holds_nul(path)) return HOLDS_NUL;
  // Links that lead to the root are followed here; the ones below it are refused during the walk.
  const std::string real_root = resolve_path(root);
  const std::string target = core::paths::normpath(path);
  std::optional<std::string> rel = core::paths::relative_to(target, real_root);
  // The path may be spelled through the root as given: with root /l linking to /p, /l/a is not
  // under /p but is under /l.
  if (!rel) rel = core::paths::relative_to(target, abspath(root));
  if (!rel || !core::paths::is_absolute(target)) return NOT_BELOW_ROOT;
  std::vector<std::string> parts;
  if (*rel != ".")
    for (const std::string& part : core::paths::parts(*rel)) {
      if (part == "..") return NOT_BELOW_ROOT;
      parts.push_back(os_bytes(part));
    }
  int fd = ::open(os_bytes(real_root).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    const std::string& part = parts[i];
    int next = ::openat(fd, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0 && errno == ENOENT && make_dirs) {
      // EEXIST means that something appeared meanwhile; the second open, again with O_NOFOLLOW,
      // decides whether it will do.
      if (::mkdirat(fd, part.c_str(), 0777) != 0 && errno != EEXIST) {
        const int e = errno;
        ::close(fd);
        return e;
      }
      next = ::openat(fd, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    if (next < 0) {
      // Opening a link with O_DIRECTORY and O_NOFOLLOW can fail with either code, so the entry
      // itself is looked at. This happens before the close, while `fd` and errno still hold.
      const int e = errno == ELOOP || errno == ENOTDIR ? not_a_directory(fd, part) : errno;
      ::close(fd);
      return e;
    }
    ::close(fd);
    fd = next;
  }
  // From here `out` owns the descriptor; the failures above have closed it themselves.
  out.parent_fd = fd;
  if (!parts.empty()) out.name = parts.back();
  return 0;
}

std::string temp_name_for(const std::string& name) {
  static std::atomic<unsigned long> counter{0};
  // The shift binds tighter than the XOR, so the process id is moved up before the mixing. The
  // name is likely but not certain to be new; the caller's O_EXCL settles that.
  const unsigned long n = counter.fetch_add(1) ^ static_cast<unsigned long>(::getpid()) << 20 ^
                          static_cast<unsigned long>(std::chrono::steady_clock::now()
                                                         .time_since_epoch()
                                                         .count());
  char suffix[17];
  std::snprintf(suffix, sizeof suffix, "%08lx", n & 0xFFFFFFFFul);
  return "." + name + ".tolvar-" + suffix;
}

}  // namespace

std::optional<std::string> remove_tree(std::string_view path) {
  // AT_FDCWD makes a relative path start at the working directory.
  return remove_tree_at(AT_FDCWD, c_path(path), path);
}

// Replaces or creates a file by a temporary one in the same open directory. Unlike
// ReplacementFile, it refuses a link in the last place instead of resolving it.
int write_file_below(std::string_view root, std::string_view path, std::string_view bytes) {
  Below at;
  if (int e = walk_below(root, path, false, at)) return e;
  if (at.name.empty()) return EISDIR;
  struct stat st;
  mode_t mode;
  if (::fstatat(at.parent_fd, at.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISLNK(st.st_mode)) return LINK_ON_THE_WAY;
    if (S_ISDIR(st.st_mode)) return EISDIR;
    mode = st.st_mode & 07777;
  } else if (errno == ENOENT) {
    mode = 0666 & ~process_umask();
  } else {
    return errno;
  }
  std::string tmp;
  int fd = -1;
  // Another name is tried only when the last one was taken, up to 100 times; any other error ends
  // the call.
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    tmp = temp_name_for(at.name);
    // 0600 keeps other users from reading the contents while they are written.
    fd = ::openat(at.parent_fd, tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                  0600);
    if (fd < 0 && errno != EEXIST) return errno;
  }
  if (fd < 0) return EEXIST;
  int rc = write_all(fd, bytes);
  // fchmod does not apply the umask, which is why it was already taken off the mode of a new file
  // above.
  if (rc == 0 && ::fchmod(fd, mode) != 0) rc = errno;
  if (::close(fd) != 0 && rc == 0) rc = errno;
  if (rc == 0)
    rc = ::renameat(at.parent_fd, tmp.c_str(), at.parent_fd, at.name.c_str()) == 0 ? 0 : errno;
  // Reached by each failure after the temporary file was created, so it is not left behind.
  if (rc != 0) ::unlinkat(at.parent_fd, tmp.c_str(), 0);
  return rc;
}

// Creates the file or fails with EEXIST, also when a link holds the name or the path is the root
// itself. Missing parent directories are made if `make_parents` is set.
int create_file_below(std::string_view root, std::string_view path, std::string_view bytes,
                      bool make_parents) {
  Below at;
  if (int e = walk_below(root, path, make_parents, at)) return e;
  if (at.name.empty()) return EEXIST;
  int fd = ::openat(at.parent_fd, at.name.c_str(),
                    O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return errno;
  int rc = write_all(fd, bytes);
  if (::close(fd) != 0 && rc == 0) rc = errno;
  return rc;
}

// A link in the last place is itself removed and its target left alone; a directory gives EISDIR.
int remove_file_below(std::string_view root, std::string_view path) {
  Below at;
  if (int e = walk_below(root, path, false, at)) return e;
  if (at.name.empty()) return EISDIR;
  struct stat st;
  if (::fstatat(at.parent_fd, at.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno;
  if (S_ISDIR(st.st_mode)) return EISDIR;
  return ::unlinkat(at.parent_fd, at.name.c_str(), 0) == 0 ? 0 : errno;
}

std::optional<std::string> remove_tree_below(std::string_view root, std::string_view path) {
  Below at;
  if (int e = walk_below(root, path, false, at)) return os_error_text(e, path);
  // The root has no name in an open parent here, so removing it is refused as busy.
  if (at.name.empty()) return os_error_text(EBUSY, path);
  return remove_tree_at(at.parent_fd, at.name, path);
}

// The walk makes the levels in between, this function the last one. For the root itself there is
// nothing left to do.
int make_dirs_below(std::string_view root, std::string_view path) {
  Below at;
  if (int e = walk_below(root, path, true, at)) return e;
  if (at.name.empty()) return 0;
  if (::mkdirat(at.parent_fd, at.name.c_str(), 0777) != 0 && errno != EEXIST) return errno;
  // mkdirat's EEXIST does not say what holds the name; this open succeeds for a real directory and
  // not for a link.
  int fd = ::openat(at.parent_fd, at.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0)
    return errno == ELOOP || errno == ENOTDIR ? not_a_directory(at.parent_fd, at.name) : errno;
  ::close(fd);
  return 0;
}

// Both names must have the same parent, since one descriptor serves for both. Only `to` is walked;
// of `from` just the last name is used.
int replace_file_below(std::string_view root, std::string_view from, std::string_view to) {
  if (core::paths::parent(core::paths::normpath(from)) !=
      core::paths::parent(core::paths::normpath(to)))
    return EXDEV;
  Below at;
  if (int e = walk_below(root, to, false, at)) return e;
  if (at.name.empty()) return EISDIR;
  const std::string from_name = os_bytes(core::paths::name(core::paths::normpath(from)));
  return ::renameat(at.parent_fd, from_name.c_str(), at.parent_fd, at.name.c_str()) == 0 ? 0
                                                                                           : errno;
}

std::optional<std::string> read_file_below(std::string_view root, std::string_view path,
                                           int* err_no) {
  Below at;
  int e = walk_below(root, path, false, at);
  if (e == 0 && at.name.empty()) e = EISDIR;
  if (e) {
    if (err_no) *err_no = e;
    return std::nullopt;
  }
  int fd = ::openat(at.parent_fd, at.name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    // With O_NOFOLLOW, ELOOP means that the last name is a link.
    const int err = errno == ELOOP ? LINK_ON_THE_WAY : errno;
    if (err_no) *err_no = err;
    return std::nullopt;
  }
  return read_fd(fd, err_no);
}

// Takes an exclusive flock on the directory itself, waiting until it is free, so no lock file is
// needed. A lock already held by this object is given up first.
int DirLock::lock(std::string_view root, std::string_view dir) {
  unlock();
  Below at;
  if (int e = walk_below(root, dir, false, at)) return e;
  // `at` closes its descriptor on return. For the root a duplicate is kept, which shares the open
  // description and so keeps the lock.
  int fd = at.name.empty() ? ::dup(at.parent_fd)
                           : ::openat(at.parent_fd, at.name.c_str(),
                                      O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0)
    return errno == ELOOP || errno == ENOTDIR ? not_a_directory(at.parent_fd, at.name) : errno;
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    const int e = errno;
    ::close(fd);
    return e;
  }
  fd_ = fd;
  return 0;
}

void DirLock::unlock() {
  if (fd_ < 0) return;
  ::flock(fd_, LOCK_UN);
  ::close(fd_);
  fd_ = -1;
}

// Returns the reason why a state directory may not be used, or nothing. `cur` is the resolved path
// that is tested, `shown` the same place under the root as given, for messages.
std::optional<std::string> state_dir_refusal(std::string_view root, std::string_view rel) {
  if (holds_nul(root)) return nul_refusal("the project root");
  std::string cur = resolve_path(root);
  std::string shown = core::paths::normpath(root);
  for (const std::string& part : core::paths::parts(rel)) {
    cur = core::paths::posix_join(cur, part);
    shown = core::paths::posix_join(shown, part);
    struct stat st;
    // Nothing can stand below a missing level, so the check ends here without a refusal.
    if (::lstat(c_path(cur).c_str(), &st) != 0) return std::nullopt;
    if (S_ISLNK(st.st_mode)) return os_error_text(IS_A_LINK, shown);
    if (!S_ISDIR(st.st_mode)) return core::text::repr(shown) + " is not a directory";
  }
  return std::nullopt;
}

// Takes the first candidate that is a directory with write and search permission: the environment
// variables in this order, unless empty, then the fixed places. A relative value is made absolute.
std::string temp_directory() {
  std::vector<std::string> candidates;
  for (const char* var : {"TMPDIR", "TEMP", "TMP"})
    if (const char* v = std::getenv(var); v && *v) candidates.push_back(host_text_of_os_bytes(v));
  for (const char* d : {"/tmp", "/var/tmp", "/usr/tmp"}) candidates.emplace_back(d);
  for (const std::string& c : candidates) {
    const std::string os = c_path(c);
    struct stat st;
    if (::stat(os.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
        ::access(os.c_str(), W_OK | X_OK) == 0)
      return abspath(c);
  }
  return current_directory();
}

std::optional<std::string> make_temp_dir(std::string_view prefix, int* err_no) {
  std::string tmpl =
      c_path(core::paths::posix_join(temp_directory(), std::string(prefix) + "XXXXXX"));
  // mkdtemp writes the chosen name over the X's in `tmpl` and creates the directory with mode
  // 0700.
  if (!::mkdtemp(tmpl.data())) {
    if (err_no) *err_no = errno;
    return std::nullopt;
  }
  return host_text_of_os_bytes(tmpl);
}

// Creates an empty file and returns its path; removing it is up to the caller.
std::optional<std::string> make_temp_file(std::string_view suffix, int* err_no) {
  // mkstemps needs the suffix length in os bytes, where an escaped byte counts one and not three,
  // so the suffix is converted before it is measured.
  const std::string os_suffix = c_path(suffix);
  std::string tmpl = c_path(core::paths::posix_join(temp_directory(), "tmpXXXXXX")) + os_suffix;
  const int fd = ::mkstemps(tmpl.data(), static_cast<int>(os_suffix.size()));
  if (fd < 0) {
    if (err_no) *err_no = errno;
    return std::nullopt;
  }
  ::close(fd);
  return host_text_of_os_bytes(tmpl);
}

}  // namespace core::fs

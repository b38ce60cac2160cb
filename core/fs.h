#pragma once
// The file system in the host's terms. Paths are host texts: UTF-8, with every byte of a
// file name that is not valid UTF-8 held as a lone surrogate U+DC80..U+DCFF (three bytes,
// as the host's surrogateescape gives it), so any name the disk holds becomes a text that
// converts to a host string and JSON escape without loss. `os_bytes` turns a host text
// back into the bytes a system call needs.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace core::fs {

// os.fsdecode / os.fsencode on a POSIX system with a UTF-8 locale. A text holding a NUL
// has no form a system call takes whole (it would be cut at the NUL, and the call would
// act on another name than the one checked): os_bytes gives "" for it, which every call
// refuses.
std::string host_text_of_os_bytes(std::string_view bytes);
std::string os_bytes(std::string_view host_text);

// Every text from outside that becomes a path, a program argument, an environment value
// or a file name is tested here first, where it enters native code.
bool holds_nul(std::string_view text);
// "<what> contains a NUL byte": the refusal of such a text.
std::string nul_refusal(std::string_view what);

// str.lower() of a name that may hold escaped bytes: the escapes pass through unchanged.
std::string lower_name(std::string_view name);

// The host's error text of a failed system call on `path`: "[Errno 13] Permission denied:
// '/x/y'", and the name of the OSError subclass the host raises for that errno.
std::string os_error_text(int err, std::string_view path);
std::string os_error_type(int err);

// The kind of what a path names, following links as the host's is_file/is_dir do.
enum class PathKind { missing, file, directory, other };
PathKind path_kind(std::string_view path);
bool is_symlink(std::string_view path);

// os.getcwd() as a host text; "/" when it cannot be read.
std::string current_directory();
// Path(p).resolve(): absolute, every existing symbolic link resolved, missing parts kept
// as written (the host's non-strict rule); a link loop leaves the looping link as is.
// A text holding a NUL comes back only normalised, so it still holds the NUL.
std::string resolve_path(std::string_view path);
// True when `path` is `root` or lies below it (both absolute and resolved); never for a
// text holding a NUL.
bool is_within(std::string_view path, std::string_view root);

// What one os.stat(path) gives of a file's change: st_mtime_ns and st_size.
struct StatKey {
  int64_t mtime_ns = 0;
  int64_t size = 0;
  friend bool operator==(const StatKey&, const StatKey&) = default;
};
// Follows links as os.stat does; nullopt with the failure in `err_no`.
std::optional<StatKey> stat_key(std::string_view path, int* err_no);

// os.replace(from, to): `to` now names what `from` named, in one step, whatever `to`
// held before. 0, or the errno of the failure.
int replace_file(std::string_view from, std::string_view to);
// os.path.abspath: joined onto the current directory when relative, then normpath.
std::string abspath(std::string_view path);

// The failure a reader reports for a path that names neither a regular file nor a
// directory (a FIFO, a device, a socket): reading one could block or never end, so only
// regular files are read. os_error_text and os_error_type know it.
inline constexpr int NOT_REGULAR_FILE = -1;
// A path holding a NUL (the host's ValueError "embedded null byte").
inline constexpr int HOLDS_NUL = -2;
// A symbolic link met below a root by an act that follows none (see "Below a root").
inline constexpr int LINK_ON_THE_WAY = -3;
// A path that does not lie below the root it was given with.
inline constexpr int NOT_BELOW_ROOT = -4;
// A state directory that is a symbolic link (state_dir_refusal).
inline constexpr int IS_A_LINK = -5;

// The whole content of a regular file, or nullopt with the failure in `err_no` (EISDIR
// for a directory, NOT_REGULAR_FILE for anything else that is not a regular file). The
// check opens without blocking, so a FIFO without a writer is refused, not waited for.
std::optional<std::string> read_file_bytes(std::string_view path, int* err_no);
// The same for a path given as the bytes the system call takes.
std::optional<std::string> read_os_file_bytes(const std::string& os_path, int* err_no);
// A file written from the start, replacing what it held, or, opened with `append`,
// written after what it holds (created when missing; each write lands at the end, so
// writers in several processes never overwrite each other). Each call returns 0, or the
// errno of the failure.
class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  int open(std::string_view path, bool append = false);
  int write(std::string_view bytes);
  int close();

 private:
  int fd_ = -1;
};

// A file written in pieces that takes the place of `path` only on commit(): the pieces go
// to a temporary file in the same directory, which commit() renames over `path`. Until
// then `path` keeps what it held; a file never committed is removed (a process killed
// meanwhile leaves its temporary file, never a truncated `path`). A symbolic link at `path`
// is written through, and the old file's permission bits are kept, as write_file_atomic
// does. With `devices_in_place`, a device or a pipe at `path` (--out /dev/stdout) is
// written directly: it has no old text to keep. Each call returns 0 or the errno of the
// failure.
class ReplacementFile {
 public:
  ReplacementFile() = default;
  ~ReplacementFile();
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;

  int open(std::string_view path, bool devices_in_place = false);
  int write(std::string_view bytes);
  int commit();

 private:
  void discard();
  int fd_ = -1;
  unsigned mode_ = 0;
  std::string temp_, target_;  // os paths
};

// Writes that never leave a file half written. Each returns 0 or the errno of the failure.
//
// write_file_atomic: the new bytes go to a temporary file in the same directory, which is then
// renamed over the old one, so a reader sees the old text or the new one, never a mix.
// A symbolic link at `path` is written through (its target is replaced, the link stays).
// The old file's permission bits are kept; where nothing was, the file is made as
// create_file makes it.
int write_file_atomic(std::string_view path, std::string_view bytes);
// create_file: a new file (mode 0666 less the umask); EEXIST when anything is at `path`,
// a dangling link included, so a creation never writes through a link.
int create_file(std::string_view path, std::string_view bytes);

// os.makedirs(path, exist_ok=True).
int make_dirs(std::string_view path);
// os.remove(path): a link is removed, not its target.
int remove_file(std::string_view path);
// shutil.rmtree(path): the tree below a directory, removed without following any link.
// nullopt on success; otherwise the host's text of the first failure (removal stops
// there), "Cannot call rmtree on a symbolic link" for a link to a directory.
std::optional<std::string> remove_tree(std::string_view path);

// ---- Below a root, without following links ----
// Each act opens `root` (resolved as resolve_path does) and walks every directory of
// `path` below it with openat(O_DIRECTORY | O_NOFOLLOW), then acts on the last name
// relative to its parent's descriptor and never through a link there either. So what was
// checked is what is touched: a link swapped in below the root since `path` was resolved
// fails the act with LINK_ON_THE_WAY and nothing changes. `path` is absolute and lies
// below the root, spelt from the resolved root or from the root as given (made absolute);
// other paths fail with NOT_BELOW_ROOT. Each returns 0 or the failure (an errno or one of
// the codes above); os_error_text and os_error_type know them all.

// write_file_atomic below the root: a temporary in the same directory renamed over the
// last name. The old file's permission bits are kept; a link at the last name fails.
int write_file_below(std::string_view root, std::string_view path, std::string_view bytes);
// A new file; EEXIST when anything is at `path` (a link included). Missing directories on
// the way are made first when `make_parents`.
int create_file_below(std::string_view root, std::string_view path, std::string_view bytes,
                      bool make_parents);
// os.remove: the last name is unlinked, whatever it is (a link goes, not its target);
// EISDIR for a directory.
int remove_file_below(std::string_view root, std::string_view path);
// shutil.rmtree of a directory below the root; the messages of remove_tree.
std::optional<std::string> remove_tree_below(std::string_view root, std::string_view path);
// os.makedirs(path, exist_ok=True), each level made with mkdirat and entered without
// following a link.
int make_dirs_below(std::string_view root, std::string_view path);
// rename(from, to) of two names in one directory below the root (a temporary over its
// file): the name `to` is replaced, never written through.
int replace_file_below(std::string_view root, std::string_view from, std::string_view to);
// An exclusive flock(2) on a directory below the root, held until the object goes (or
// `unlock`): writers of one file in it that each take it never interleave their
// read-modify-write. `lock` returns 0 or the failure, as the acts above.
class DirLock {
 public:
  DirLock() = default;
  ~DirLock() { unlock(); }
  DirLock(const DirLock&) = delete;
  DirLock& operator=(const DirLock&) = delete;
  int lock(std::string_view root, std::string_view dir);
  void unlock();

 private:
  int fd_ = -1;
};
// read_file_bytes below the root, no link followed.
std::optional<std::string> read_file_below(std::string_view root, std::string_view path,
                                           int* err_no);

// Why the directory `rel` under `root` (".tolvar", ".tolvar/memory") must not be used:
// it or a directory on the way to it is a symbolic link, or something that is no
// directory. No value when each is a real directory or is missing (made later, below the
// root). The text names the link (os_error_text of IS_A_LINK for a link).
std::optional<std::string> state_dir_refusal(std::string_view root, std::string_view rel);

// tempfile.gettempdir(): $TMPDIR, $TEMP, $TMP, then /tmp, /var/tmp, /usr/tmp, then the
// current directory, the first that is a writable directory.
std::string temp_directory();
// tempfile.mkdtemp(prefix=prefix): a new directory (mode 0700) in temp_directory().
std::optional<std::string> make_temp_dir(std::string_view prefix, int* err_no);
// tempfile.mkstemp(suffix=suffix) with its handle closed: a new empty file (mode 0600,
// made exclusively, so nothing that was there is written through) in temp_directory().
std::optional<std::string> make_temp_file(std::string_view suffix, int* err_no);

}  // namespace core::fs

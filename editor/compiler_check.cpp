/*
 * Finds a compiler, works out its arguments from the project's layout, runs it over one file and
 * turns its error lines into diagnostics. A row of compiler_langs ties these steps together for a
 * language: executables to look for, the standard flag, the error pattern and the function that
 * builds the context. Both context functions use repo_root for the working directory. The caller
 * picks a row, resolves its executable with find_exe, builds the context and hands all of it to
 * compile_errors.
 */
#include "editor/compiler_check.h"

#include <dirent.h>

#include <charconv>

#include "core/fs.h"
#include "core/paths.h"
#include "core/process.h"
#include "core/text.h"
#include "editor/errors.h"
#include "editor/file_text.h"

namespace editor {

namespace {

namespace paths = core::paths;
using core::fs::PathKind;

// find_exe takes the first name it finds, so the order in these arrays is the order of preference.
constexpr std::string_view kCppExe[] = {"c++", "g++", "clang++"};
constexpr std::string_view kCExe[] = {"cc", "gcc", "clang"};
constexpr std::string_view kJavaExe[] = {"javac"};

bool is_dir(const std::string& p) { return core::fs::path_kind(p) == PathKind::directory; }

// The whole text must be digits that fit a long; empty, partly numeric or overflowing input gives
// -1.
long line_number(std::string_view digits) {
  long value = 0;
  auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  return ec == std::errc() && ptr == digits.data() + digits.size() ? value : -1;
}

// A temporary directory removed on every way out of the compile.
struct TempDirGuard {
  // Stays empty for the C compilers, so the destructor then removes nothing.
  std::optional<std::string> path;
  ~TempDirGuard() {
    if (path) core::fs::remove_tree(*path);
  }
};

}  // namespace

// The pattern is compiled once, on the first call. The table rows hold the address of this
// function, so building the table compiles no pattern.
const core::Regex& gcc_diag() {
  static const core::Regex re(GCC_DIAG_PATTERN);
  return re;
}
const core::Regex& javac_diag() {
  static const core::Regex re(JAVAC_DIAG_PATTERN);
  return re;
}
const core::Regex& pkg_re() {
  static const core::Regex re(PKG_RE_PATTERN, core::re::MULTILINE);
  return re;
}

// The rows are static, so the span and the pointers from compiler_row stay valid for the whole
// run.
std::span<const CompilerRow> compiler_langs() {
  static const CompilerRow rows[] = {
      {"cpp", kCppExe, "-std=gnu++17", &gcc_diag, &cpp_context, "c++"},
      {"c", kCExe, "-std=gnu11", &gcc_diag, &cpp_context, "c"},
      {"java", kJavaExe, std::nullopt, &javac_diag, &java_context, "java"},
  };
  return rows;
}

const CompilerRow* compiler_row(std::string_view language) {
  for (const CompilerRow& row : compiler_langs())
    if (row.language == language) return &row;
  return nullptr;
}

std::optional<std::string> find_exe(std::span<const std::string_view> names) {
  for (std::string_view name : names)
    if (std::optional<std::string> hit = core::process::which(name)) return hit;
  return std::nullopt;
}

// With `.git` in /w/p, the start /w/p/src/a.cpp begins at /w/p/src and ends at /w/p.
std::string repo_root(const std::string& start) {
  const std::string first = is_dir(start) ? paths::normalize(start) : paths::parent(start);
  std::string dir = first;
  for (size_t i = 0; i < REPO_ROOT_MAX_DIRS; ++i) {
    // `.git` may be a directory or a file, and the link test also accepts a link whose target is
    // gone.
    if (exists(paths::join(dir, ".git")) || core::fs::is_symlink(paths::join(dir, ".git")))
      return dir;
    std::string up = paths::parent(dir);
    // The top directory is its own parent; without this stop the walk would repeat it until the
    // limit.
    if (up == dir) break;
    dir = std::move(up);
  }
  return first;
}

std::optional<BuildContext> cpp_context(const std::string& abs_path) {
  const std::string ext = core::text::lower(paths::suffix(abs_path));
  bool source = false;
  for (std::string_view e : CPP_SRC_EXT) source = source || e == ext;
  if (!source) return std::nullopt;
  const std::string root = repo_root(abs_path);
  BuildContext ctx{{}, root};
  std::vector<std::string> taken;
  // The order is the compiler's search order for `-I`. For /p/src/a.cpp with /p as root and no
  // /p/include, the result is /p and /p/src, the file's own directory being dropped as a
  // duplicate.
  for (const std::string& dir :
       {root, paths::join(root, "include"), paths::join(root, "src"), paths::parent(abs_path)}) {
    if (!is_dir(dir)) continue;
    bool seen = false;
    for (const std::string& t : taken) seen = seen || t == dir;
    if (seen) continue;
    taken.push_back(dir);
    ctx.args.push_back("-I");
    ctx.args.push_back(dir);
  }
  return ctx;
}

std::optional<BuildContext> java_context(const std::string& abs_path) {
  if (core::text::lower(paths::suffix(abs_path)) != ".java") return std::nullopt;
  std::optional<std::string> text = read_text_or_none(abs_path);
  if (!text) return std::nullopt;
  const std::string root = repo_root(abs_path);
  std::string source_root = paths::parent(abs_path);
  // Package names are matched against directory names from the innermost outwards. With package
  // a.b, the file /p/src/a/b/C.java steps up past b and a and gives the source root /p/src. One
  // mismatch, or no package line, leaves the file's own directory.
  if (core::Match m = pkg_re().search(*text)) {
    std::vector<std::string_view> segments = core::text::split(m.group(1), ".");
    std::string dir = source_root;
    bool all = true;
    for (size_t i = segments.size(); i-- > 0;) {
      if (paths::name(dir) != segments[i]) {
        all = false;
        break;
      }
      dir = paths::parent(dir);
    }
    if (all) source_root = dir;
  }
  BuildContext ctx{{"-sourcepath", source_root}, root};
  std::vector<std::string> class_path;
  // Only directories that exist are added, so a project that was never built gets no entry from
  // here.
  for (const std::string& dir :
       {paths::join(root, "target/classes"), paths::join(root, "build/classes/java/main")})
    if (is_dir(dir)) class_path.push_back(dir);
  const std::string deps = paths::join(root, "target/dependency");
  if (is_dir(deps)) {
    // A directory that cannot be opened just contributes no jars; the compile still goes ahead.
    if (DIR* d = ::opendir(core::fs::os_bytes(deps).c_str())) {
      while (struct dirent* ent = ::readdir(d)) {
        std::string name = core::fs::host_text_of_os_bytes(ent->d_name);
        if (name == "." || name == ".." || !core::text::endswith(name, ".jar")) continue;
        class_path.push_back(paths::join(deps, name));
      }
      ::closedir(d);
    }
  }
  if (!class_path.empty()) {
    ctx.args.push_back("-cp");
    ctx.args.push_back(core::text::join(";", class_path));
  }
  return ctx;
}

// The three results must be kept apart: no value means the run says nothing about the file, an
// empty list means it compiled, and a filled list holds its errors.
std::optional<Diagnostics> compile_errors(const std::string& exe, std::string_view lang,
                                          std::optional<std::string_view> std_flag,
                                          const core::Regex& diag, const std::string& abs_path,
                                          const BuildContext& ctx) {
  std::vector<std::string> argv{exe};
  // Declared before the early returns below, so the directory is removed on those paths as well.
  TempDirGuard classes;
  if (lang == "java") {
    int err = 0;
    classes.path = core::fs::make_temp_dir("tolvar_jc_", &err);
    if (!classes.path) return std::nullopt;
    // Class files must never land in the project, even with a temporary area inside it.
    if (core::fs::is_within(core::fs::resolve_path(*classes.path), core::fs::resolve_path(ctx.cwd)))
      return std::nullopt;
    argv.insert(argv.end(), {"-proc:none", "-nowarn", "-d", *classes.path});
  } else {
    argv.push_back("-fsyntax-only");
    if (std_flag) argv.emplace_back(*std_flag);
    // Warnings are silenced and colour codes kept out, since the pattern expects plain text
    // between the position and "error:".
    argv.insert(argv.end(), {"-w", "-fno-diagnostics-color"});
  }
  argv.insert(argv.end(), ctx.args.begin(), ctx.args.end());
  // A file name is never read as an option.
  argv.push_back(!abs_path.empty() && abs_path[0] == '-' ? "./" + abs_path : abs_path);

  core::process::RunResult run = core::process::run(argv, {ctx.cwd, COMPILE_TIMEOUT_SECONDS});
  using Status = core::process::RunResult::Status;
  if (run.status == Status::start_failed || run.status == Status::timed_out) return std::nullopt;
  if (run.ok()) return Diagnostics{};
  namespace text = core::text;
  // Compiler output need not be valid UTF-8, so bad bytes are replaced. The LF between the streams
  // keeps the last line of one from joining the first of the other.
  const std::string scanned = text::universal_newlines(text::decode_replace(run.err)) + "\n" +
                              text::universal_newlines(text::decode_replace(run.out));
  Diagnostics found;
  diag.finditer(scanned, [&](const core::Match& m) {
    found.emplace_back(std::string(text::strip(m.group("msg"))), line_number(m.group("line")));
    return true;
  });
  // A failed run without a recognised error line must not return the empty list, which would
  // report the file as clean.
  if (found.empty()) return std::nullopt;
  return found;
}

}  // namespace editor

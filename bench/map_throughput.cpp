// Map compiler throughput: on a real source tree, (a) a bare tree-sitter parse and full
// cursor walk of the files the map analyses, in this process on one thread, against
// (b) build/bin/strelka2 writing the map of the same tree. Prints both times, the peak
// memory of (b) next to the artifact's size, and the ratio b/a last.
//
//   map_throughput [--exe PATH] [--repeat N] [TREE ...]
//
// Without a tree: the target interpreter's standard library (Python), then the pinned npm
// grammar packages (C, C++, JavaScript, TypeScript; huge generated parsers) and
// /usr/include (C and C++ headers), which every machine that builds this project has.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <tree_sitter/api.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "grammars/registry.h"
#include "languages/tables.h"
#include "strelka2/driver/file_system.h"
#include "strelka2/driver/walk.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

struct BareRun {
  double seconds = 0;
  size_t files = 0;
  size_t bytes = 0;
  size_t nodes = 0;
};

// Reads, parses and walks every file of the walk that has a grammar.
BareRun bare_parse(const std::string& tree) {
  BareRun run;
  const Clock::time_point t0 = Clock::now();
  TSParser* parser = ts_parser_new();
  for (const std::string& path : strelka2::iter_files(tree)) {
    if (!languages::language_for_suffix(path)) continue;
    std::optional<std::string> bytes = strelka2::read_file_bytes(path, nullptr);
    if (!bytes) continue;
    std::optional<std::string_view> lang = languages::language_of_file(path, *bytes);
    const TSLanguage* grammar = lang ? grammars::grammar(*lang) : nullptr;
    if (!grammar || !ts_parser_set_language(parser, grammar)) continue;
    TSTree* t = ts_parser_parse_string(parser, nullptr, bytes->data(),
                                       static_cast<uint32_t>(bytes->size()));
    if (!t) continue;
    TSTreeCursor c = ts_tree_cursor_new(ts_tree_root_node(t));
    for (;;) {
      ++run.nodes;
      if (ts_tree_cursor_goto_first_child(&c)) continue;
      while (!ts_tree_cursor_goto_next_sibling(&c))
        if (!ts_tree_cursor_goto_parent(&c)) goto walked;
    }
  walked:
    ts_tree_cursor_delete(&c);
    ts_tree_delete(t);
    ++run.files;
    run.bytes += bytes->size();
  }
  ts_parser_delete(parser);
  run.seconds = seconds_since(t0);
  return run;
}

struct MapRun {
  double seconds = 0;
  int status = -1;
  long peak_rss_kb = 0;
  long long artifact_bytes = 0;
};

MapRun map_compiler(const std::string& exe, const std::string& tree) {
  MapRun run;
  char out_template[] = "/tmp/map_throughput_XXXXXX";
  int fd = ::mkstemp(out_template);
  if (fd < 0) return run;
  ::close(fd);
  const Clock::time_point t0 = Clock::now();
  pid_t pid = ::fork();
  if (pid == 0) {
    int null_fd = ::open("/dev/null", O_WRONLY);
    if (null_fd >= 0) ::dup2(null_fd, 1);
    ::execl(exe.c_str(), exe.c_str(), tree.c_str(), "--out", out_template,
            static_cast<char*>(nullptr));
    std::_Exit(127);
  }
  int status = 0;
  struct rusage usage {};
  if (pid > 0 && ::wait4(pid, &status, 0, &usage) == pid) {
    run.seconds = seconds_since(t0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.peak_rss_kb = usage.ru_maxrss;
  }
  struct stat st;
  if (::stat(out_template, &st) == 0) run.artifact_bytes = st.st_size;
  ::unlink(out_template);
  return run;
}

}  // namespace

int main(int argc, char** argv) {
  std::string exe = MAP_BENCH_EXE;
  int repeat = 1;
  std::vector<std::string> trees;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--exe" && i + 1 < argc) {
      exe = argv[++i];
    } else if (a == "--repeat" && i + 1 < argc) {
      repeat = std::max(1, std::atoi(argv[++i]));
    } else {
      trees.push_back(a);
    }
  }
  if (trees.empty()) trees = {MAP_BENCH_STDLIB, MAP_BENCH_NODE_MODULES, "/usr/include"};

  int failures = 0;
  for (const std::string& tree : trees) {
    if (strelka2::path_kind(tree) != strelka2::PathKind::directory) {
      std::printf("%s: not a directory, skipped\n\n", tree.c_str());
      continue;
    }
    // Best of `repeat` runs each, so a cold file cache does not count against either side.
    BareRun a;
    MapRun b;
    for (int r = 0; r < repeat; ++r) {
      BareRun ar = bare_parse(tree);
      if (r == 0 || ar.seconds < a.seconds) a = ar;
      MapRun br = map_compiler(exe, tree);
      if (r == 0 || br.seconds < b.seconds) b = br;
    }
    std::printf("tree: %s\n", tree.c_str());
    std::printf("  files with a grammar: %zu, %.1f MB, %zu syntax nodes\n", a.files, a.bytes / 1e6,
                a.nodes);
    std::printf("  (a) tree-sitter parse + walk: %8.2f s\n", a.seconds);
    std::printf(
        "  (b) strelka2 map:             %8.2f s  (exit %d, peak RSS %.1f MB, "
        "artifact %.1f MB)\n",
        b.seconds, b.status, b.peak_rss_kb / 1024.0, b.artifact_bytes / 1e6);
    if (b.status != 0) ++failures;
    std::printf("  b/a: %.2f\n\n", a.seconds > 0 ? b.seconds / a.seconds : 0.0);
  }
  return failures ? 1 : 0;
}

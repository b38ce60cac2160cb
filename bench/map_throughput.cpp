// Map compiler throughput on real source trees, every figure from one run, side by side:
//   - a bare tree-sitter parse and full cursor walk of the files the map analyses, in this
//     process, on one thread and on all threads;
//   - universal-ctags' `ctags -R` over the same tree, when it is installed;
//   - build/bin/strelka2 writing the map with TOLVAR_JOBS=1 and with the default thread
//     count, each with its peak memory, next to the artifact's size, and whether the two
//     artifacts are the same bytes.
// Last per tree: strelka2 on one thread against the bare parse on one thread (wall time,
// and processor time, which a loaded machine disturbs less), and strelka2's default wall
// time against ctags'. The bare parse allocates with the map compiler's allocator.
//
//   map_throughput [--exe PATH] [--repeat N] [TREE ...]
//
// Without a tree: the target interpreter's standard library (Python), then the pinned npm
// grammar packages (C, C++, JavaScript, TypeScript; huge generated parsers) and
// /usr/include (C and C++ headers), which every machine that builds this project has.
#include <fcntl.h>
#include <jemalloc/jemalloc.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <tree_sitter/api.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "core/workers.h"
#include "grammars/registry.h"
#include "languages/tables.h"
#include "strelka2/driver/file_system.h"
#include "strelka2/driver/walk.h"

#define MAP_BENCH_STR_(x) #x
#define MAP_BENCH_STR(x) MAP_BENCH_STR_(x)

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

// User plus system time: on a loaded machine a steadier measure of work than wall time.
double processor_seconds(const struct rusage& u) {
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double own_processor_seconds() {
  struct rusage u {};
  ::getrusage(RUSAGE_SELF, &u);
  return processor_seconds(u);
}

struct BareRun {
  double seconds = 0;
  double cpu = 0;
  size_t files = 0;
  size_t bytes = 0;
  size_t nodes = 0;
};

struct BareCount {
  size_t files = 0, bytes = 0, nodes = 0;
};

// Reads, parses and walks one file of the walk that has a grammar.
void bare_parse_one(TSParser* parser, const std::string& path, BareCount& count) {
  if (!languages::language_for_suffix(path)) return;
  std::optional<std::string> bytes = strelka2::read_file_bytes(path, nullptr);
  if (!bytes) return;
  std::optional<std::string_view> lang = languages::language_of_file(path, *bytes);
  const TSLanguage* grammar = lang ? grammars::grammar(*lang) : nullptr;
  if (!grammar || !ts_parser_set_language(parser, grammar)) return;
  TSTree* t =
      ts_parser_parse_string(parser, nullptr, bytes->data(), static_cast<uint32_t>(bytes->size()));
  if (!t) return;
  TSTreeCursor c = ts_tree_cursor_new(ts_tree_root_node(t));
  for (;;) {
    ++count.nodes;
    if (ts_tree_cursor_goto_first_child(&c)) continue;
    while (!ts_tree_cursor_goto_next_sibling(&c))
      if (!ts_tree_cursor_goto_parent(&c)) goto walked;
  }
walked:
  ts_tree_cursor_delete(&c);
  ts_tree_delete(t);
  ++count.files;
  count.bytes += bytes->size();
}

BareRun bare_parse(const std::string& tree, size_t threads) {
  BareRun run;
  const Clock::time_point t0 = Clock::now();
  const double cpu0 = own_processor_seconds();
  const std::vector<std::string> paths = strelka2::iter_files(tree);
  std::vector<BareCount> counts(paths.size());
  core::parallel_for(paths.size(), threads, [&](size_t i) {
    thread_local TSParser* parser = ts_parser_new();
    bare_parse_one(parser, paths[i], counts[i]);
  });
  for (const BareCount& c : counts) {
    run.files += c.files;
    run.bytes += c.bytes;
    run.nodes += c.nodes;
  }
  run.seconds = seconds_since(t0);
  run.cpu = own_processor_seconds() - cpu0;
  return run;
}

struct ChildRun {
  double seconds = 0;
  double cpu = 0;
  int status = -1;
  long peak_rss_kb = 0;
};

// Runs argv with standard output to /dev/null and `jobs` as TOLVAR_JOBS (unset when empty).
ChildRun run_child(const std::vector<std::string>& argv, const std::string& jobs) {
  ChildRun run;
  // A forked child starts with this process's resident pages, and its peak counts them:
  // hand back what the bare parse freed first (this process allocates with jemalloc).
  ::mallctl("arena." MAP_BENCH_STR(MALLCTL_ARENAS_ALL) ".purge", nullptr, nullptr, nullptr, 0);
  ::malloc_trim(0);
  const Clock::time_point t0 = Clock::now();
  pid_t pid = ::fork();
  if (pid == 0) {
    int null_fd = ::open("/dev/null", O_WRONLY);
    if (null_fd >= 0) {
      ::dup2(null_fd, 1);
      ::dup2(null_fd, 2);
    }
    if (jobs.empty())
      ::unsetenv("TOLVAR_JOBS");
    else
      ::setenv("TOLVAR_JOBS", jobs.c_str(), 1);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    std::_Exit(127);
  }
  int status = 0;
  struct rusage usage {};
  if (pid > 0 && ::wait4(pid, &status, 0, &usage) == pid) {
    run.seconds = seconds_since(t0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.peak_rss_kb = usage.ru_maxrss;
    run.cpu = processor_seconds(usage);
  }
  return run;
}

std::string temp_path() {
  const char* dir = std::getenv("TMPDIR");
  std::string tmpl = std::string(dir && *dir ? dir : "/tmp") + "/map_throughput_XXXXXX";
  int fd = ::mkstemp(tmpl.data());
  if (fd < 0) return {};
  ::close(fd);
  return tmpl;
}

std::string file_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool universal_ctags() {
  return run_child({"sh", "-c", "ctags --version 2>/dev/null | grep -q 'Universal Ctags'"}, "")
             .status == 0;
}

struct MapRun {
  ChildRun run;
  std::string artifact;
};

template <class Run>
Run best_of(int repeat, const std::function<Run()>& once, double Run::*seconds) {
  Run best = once();
  for (int r = 1; r < repeat; ++r) {
    Run next = once();
    if (next.*seconds < best.*seconds) best = std::move(next);
  }
  return best;
}

MapRun map_compiler(const std::string& exe, const std::string& tree, const std::string& jobs) {
  MapRun out;
  const std::string path = temp_path();
  if (path.empty()) return out;
  out.run = run_child({exe, tree, "--out", path}, jobs);
  out.artifact = file_text(path);
  ::unlink(path.c_str());
  return out;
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
  ::unsetenv("TOLVAR_JOBS");
  const size_t threads = core::worker_count();
  const bool ctags = universal_ctags();

  int failures = 0;
  for (const std::string& tree : trees) {
    if (strelka2::path_kind(tree) != strelka2::PathKind::directory) {
      std::printf("%s: not a directory, skipped\n\n", tree.c_str());
      continue;
    }
    // Best of `repeat` runs each, so a cold file cache does not count against either side.
    const BareRun bare1 = best_of<BareRun>(
        repeat, [&] { return bare_parse(tree, 1); }, &BareRun::seconds);
    const BareRun bare_all = best_of<BareRun>(
        repeat, [&] { return bare_parse(tree, threads); }, &BareRun::seconds);
    ChildRun tags;
    if (ctags) {
      tags = best_of<ChildRun>(
          repeat,
          [&] {
            const std::string out = temp_path();
            ChildRun r = run_child({"ctags", "-R", "-f", out, tree}, "");
            ::unlink(out.c_str());
            return r;
          },
          &ChildRun::seconds);
    }
    auto map_best = [&](const std::string& jobs) {
      MapRun best = map_compiler(exe, tree, jobs);
      for (int r = 1; r < repeat; ++r) {
        MapRun next = map_compiler(exe, tree, jobs);
        if (next.run.seconds < best.run.seconds) best = std::move(next);
      }
      return best;
    };
    const MapRun one = map_best("1");
    const MapRun all = map_best("");

    std::printf("tree: %s\n", tree.c_str());
    std::printf("  files with a grammar: %zu, %.1f MB, %zu syntax nodes; %zu threads\n",
                bare1.files, bare1.bytes / 1e6, bare1.nodes, threads);
    std::printf("  bare parse + walk, 1 thread:     %8.2f s  (processor %.2f s)\n", bare1.seconds,
                bare1.cpu);
    std::printf("  bare parse + walk, %2zu threads:   %8.2f s  (processor %.2f s)\n", threads,
                bare_all.seconds, bare_all.cpu);
    if (ctags)
      std::printf(
          "  ctags -R:                        %8.2f s  (processor %.2f s, exit %d, peak RSS %.1f MB)\n",
          tags.seconds, tags.cpu, tags.status, tags.peak_rss_kb / 1024.0);
    else
      std::printf("  ctags -R:                        universal-ctags is not installed\n");
    for (const auto* m : {&one, &all})
      std::printf(
          "  strelka2, %-21s %8.2f s  (processor %.2f s, exit %d, peak RSS %.1f MB, artifact "
          "%.1f MB)\n",
          m == &one ? "TOLVAR_JOBS=1:" : "default threads:", m->run.seconds, m->run.cpu,
          m->run.status, m->run.peak_rss_kb / 1024.0, m->artifact.size() / 1e6);
    const bool same = one.artifact == all.artifact;
    std::printf("  artifacts identical: %s\n", same ? "yes" : "NO");
    if (one.run.status != 0 || all.run.status != 0 || !same) ++failures;
    std::printf("  strelka2 1 thread / bare parse 1 thread: %.2f  (processor time %.2f)\n",
                bare1.seconds > 0 ? one.run.seconds / bare1.seconds : 0.0,
                bare1.cpu > 0 ? one.run.cpu / bare1.cpu : 0.0);
    if (ctags)
      std::printf("  strelka2 default / ctags -R: %.2f\n\n",
                  tags.seconds > 0 ? all.run.seconds / tags.seconds : 0.0);
    else
      std::printf("\n");
  }
  return failures ? 1 : 0;
}

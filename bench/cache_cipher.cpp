// The parse cache's load and save on a cache file made by bench/cache_cipher.py: the
// container opened (cipher::decrypt), the value unpacked into the native cache, the whole
// load as a session does it, the save's pack and its seal, and the opening of what it sealed
// (the file may have been written by another build). Medians of wall time.
//
//   build/bench/cache_cipher ROOT [REPEAT]     (TOLVAR_CACHE_KEY as the file was written)
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "bench/timing.h"
#include "cipher/container.h"
#include "core/fs.h"
#include "murvik/reanalysis/persist.h"

namespace {

// `step` runs `repeat` times; whatever it leaves in `freed` is freed untimed.
core::Value freed;
std::shared_ptr<murvik::ParseCache> freed_cache;

double median_of(int repeat, const std::function<void()>& step) {
  std::vector<double> times;
  for (int k = 0; k < repeat; ++k) {
    bench::Clock::time_point t0 = bench::Clock::now();
    step();
    times.push_back(bench::since(t0));
    freed = core::Value();
    freed_cache.reset();
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

size_t resident_bytes() {
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return static_cast<size_t>(resident) * static_cast<size_t>(::sysconf(_SC_PAGESIZE));
}

// How far the resident size rises above where it was while `step` runs (sampled).
// Free memory is handed back first, so that the step cannot hide in pages held over.
size_t peak_rise(const std::function<void()>& step) {
  ::malloc_trim(0);
  const size_t before = resident_bytes();
  std::atomic<bool> done{false};
  std::atomic<size_t> peak{before};
  std::thread sampler([&] {
    while (!done.load()) {
      peak.store(std::max(peak.load(), resident_bytes()));
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  step();
  done.store(true);
  sampler.join();
  return peak.load() - before;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s ROOT [REPEAT]\n", argv[0]);
    return 2;
  }
  const std::string root = argv[1];
  const int repeat = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  int err = 0;
  std::optional<std::string> bytes =
      core::fs::read_file_below(root, murvik::incremental_cache_path(root), &err);
  if (!bytes) {
    std::fprintf(stderr, "no cache file under %s (errno %d)\n", root.c_str(), err);
    return 1;
  }
  core::Value value;
  // The value of the run before is freed outside the time taken.
  double t_open = median_of(repeat, [&] {
    cipher::Result<core::Value> r = cipher::decrypt(*bytes);
    if (!r.value) {
      std::fprintf(stderr, "decrypt failed: %s\n", r.error.message.c_str());
      std::exit(1);
    }
    value.swap(*r.value);
    freed = std::move(*r.value);
  });
  std::shared_ptr<murvik::ParseCache> cache;
  double t_unpack = median_of(repeat, [&] {
    freed_cache = std::move(cache);
    cache = murvik::unpack_incremental_cache(value);
  });
  if (!cache) {
    std::fprintf(stderr, "the cache did not unpack\n");
    return 1;
  }
  double t_load = median_of(repeat, [&] { freed_cache = murvik::load_incremental_cache(root); });
  std::optional<std::string> sealed;
  core::Value packed;
  double t_pack = median_of(repeat, [&] {
    freed = std::move(packed);
    packed = murvik::pack_incremental_cache(*cache);
  });
  double t_seal = median_of(
      repeat, [&] { sealed = murvik::seal_for_cache(packed, murvik::write_stderr_line); });
  packed = core::Value();
  if (!sealed) {
    std::fprintf(stderr, "the cache did not seal\n");
    return 1;
  }
  size_t save_rise = peak_rise([&] {
    core::Value packed = murvik::pack_incremental_cache(*cache);
    std::optional<std::string> again = murvik::seal_for_cache(packed, murvik::write_stderr_line);
  });
  double t_reopen = median_of(repeat, [&] {
    cipher::Result<core::Value> r = cipher::decrypt(*sealed);
    freed = std::move(*r.value);
  });
  std::printf("%-44s %8.1f MB\n", "cache file", bytes->size() / 1048576.0);
  std::printf("%-44s %8.3f s\n", "cipher::decrypt", t_open);
  std::printf("%-44s %8.3f s\n", "unpack_incremental_cache", t_unpack);
  std::printf("%-44s %8.3f s\n", "load_incremental_cache (read, open, unpack)", t_load);
  std::printf("%-44s %8.3f s\n", "pack_incremental_cache", t_pack);
  std::printf("%-44s %8.3f s   (%.1f MB)\n", "seal_for_cache of the packed value", t_seal,
              sealed->size() / 1048576.0);
  std::printf("%-44s %8.0f MB above the resident size before it\n", "the save's peak",
              save_rise / 1048576.0);
  std::printf("%-44s %8.3f s\n", "cipher::decrypt of what was sealed", t_reopen);
  return 0;
}

#pragma once
// The last guard of a command line's main: whatever escapes the command, std::bad_alloc
// included, ends it with one error line on standard error and status 1, never in
// std::terminate. The line needs no allocation, so it is written even when memory ran out.
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>

namespace core {

// The last component of argv[0], or `fallback` when there is none.
inline const char* program_name(int argc, char** argv, const char* fallback) {
  if (argc < 1 || !argv[0] || !*argv[0]) return fallback;
  const char* slash = std::strrchr(argv[0], '/');
  return slash ? slash + 1 : argv[0];
}

template <class Body>
int guarded_main(const char* prog, Body&& body) noexcept {
  const char* what = "unexpected failure";
  try {
    return body();
  } catch (const std::bad_alloc&) {
    what = "out of memory";
  } catch (const std::exception& e) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s: error: %s\n", prog, e.what());
    return 1;
  } catch (...) {
  }
  std::fflush(stdout);
  std::fprintf(stderr, "%s: error: %s\n", prog, what);
  return 1;
}

}  // namespace core

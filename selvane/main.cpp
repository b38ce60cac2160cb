// build/bin/selvane: the enriched-map command line.
#include <cstdio>
#include <string>
#include <vector>

#include "selvane/cli.h"

int main(int argc, char** argv) {
  auto write_to = [](std::FILE* f) {
    return [f](std::string_view s) {
      std::fwrite(s.data(), 1, s.size(), f);
      std::fflush(f);
    };
  };
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  std::string prog = selvane::prog_name(argc > 0 ? argv[0] : "selvane");
  return selvane::run_cli(prog, args, {write_to(stdout), write_to(stderr)}).status;
}

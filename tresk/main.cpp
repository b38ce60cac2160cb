// build/bin/tresk: the web anchor index's command line.
#include <cstdio>
#include <string>
#include <vector>

#include "core/paths.h"
#include "tresk/command_line.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  const std::string prog = argc > 0 ? core::paths::name(argv[0]) : "tresk";
  std::string out, err;
  int status = tresk::run_command_line(args, prog, out, err);
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fflush(stdout);
  std::fwrite(err.data(), 1, err.size(), stderr);
  return status;
}

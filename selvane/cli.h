#pragma once
// The enriched-map command line: raw artifact in, enriched map file out.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace selvane {

struct CliOutput {
  std::function<void(std::string_view)> out;  // standard output
  std::function<void(std::string_view)> err;  // standard error
};

struct CliResult {
  int status = 0;
  bool exited = false;  // the parser ended the program (help or a usage error)
};

// `prog` names the program in usage and messages; `args` exclude it.
CliResult run_cli(const std::string& prog, const std::vector<std::string>& args,
                  const CliOutput& io);

// The program name argparse would derive from argv[0]: its last path component.
std::string prog_name(std::string_view argv0);

}  // namespace selvane

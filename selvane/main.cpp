// build/bin/selvane: the enriched-map command line.
#include <cstdio>
#include <string>
#include <vector>

#include "core/command_main.h"
#include "core/fs.h"
#include "selvane/cli.h"

int main(int argc, char** argv) {
  return core::guarded_main(core::program_name(argc, argv, "selvane"), [&] {
    // Escaped names go out as the bytes they came from.
    auto write_to = [](std::FILE* f) {
      return [f](std::string_view s) {
        const std::string bytes = core::fs::os_bytes(s);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fflush(f);
      };
    };
    // As the host decodes its argv: bytes that are not UTF-8 stay escaped, not lost.
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.push_back(core::fs::host_text_of_os_bytes(argv[i]));
    const std::string prog =
        core::fs::host_text_of_os_bytes(core::program_name(argc, argv, "selvane"));
    return selvane::run_cli(prog, args, {write_to(stdout), write_to(stderr)}).status;
  });
}

// build/bin/tresk: the web anchor index's command line.
#include <cstdio>
#include <string>
#include <vector>

#include "core/command_main.h"
#include "core/fs.h"
#include "core/paths.h"
#include "tresk/command_line.h"

int main(int argc, char** argv) {
  return core::guarded_main(core::program_name(argc, argv, "tresk"), [&] {
    // As the host decodes its argv: bytes that are not UTF-8 stay escaped, not lost.
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.push_back(core::fs::host_text_of_os_bytes(argv[i]));
    const std::string prog =
        core::fs::host_text_of_os_bytes(core::program_name(argc, argv, "tresk"));
    std::string out, err;
    int status = tresk::run_command_line(args, prog, out, err);
    // Escaped names go out as the bytes they came from.
    out = core::fs::os_bytes(out);
    err = core::fs::os_bytes(err);
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
    std::fwrite(err.data(), 1, err.size(), stderr);
    return status;
  });
}

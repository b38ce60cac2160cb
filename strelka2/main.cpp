// build/bin/strelka2: the map compiler's command line.
#include <cstdio>
#include <string>
#include <vector>

#include "core/argparse.h"
#include "core/command_main.h"
#include "strelka2/driver/command_line.h"
#include "strelka2/driver/file_system.h"

int main(int argc, char** argv) {
  return core::guarded_main(core::program_name(argc, argv, "strelka2"), [&] {
    // As the host decodes its argv: bytes that are not UTF-8 stay escaped, not lost.
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.push_back(strelka2::host_text_of_os_bytes(argv[i]));
    const std::string prog = argc > 0 ? core::ArgParser::prog_name(argv[0]) : "strelka2";
    std::string err;
    // The artifact is left to the end of the process rather than freed piece by piece.
    auto* artifact = new core::Value();
    const int status = strelka2::run_command_line(
        args, prog,
        [](std::string_view piece) { std::fwrite(piece.data(), 1, piece.size(), stdout); }, err,
        nullptr, artifact);
    std::fflush(stdout);
    err = strelka2::os_bytes(err);  // escaped names go out as the bytes they came from
    std::fwrite(err.data(), 1, err.size(), stderr);
    return status;
  });
}

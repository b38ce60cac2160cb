/*
 * Turns command-line arguments into a written JSON artifact and an exit status. The parsed input
 * path becomes a root and a list of source files, which write_streamed_artifact takes over while
 * filling the counts used in the closing message. Text for the user is appended to the caller's
 * two strings, and exceptions derived from std::exception end as a message and status 1.
 */
#include "tresk/command_line.h"

#include <exception>
#include <new>

#include "core/argparse.h"
#include "core/fs.h"
#include "core/paths.h"
#include "tresk/analyze.h"
#include "tresk/streamed_artifact.h"
#include "tresk/web_files.h"

namespace tresk {

namespace {

constexpr const char* kDefaultOut = "tresk_fileIR.json";

core::ArgParser make_parser(const std::string& prog) {
  core::ArgParser p(prog, "Build the frontend anchor IR (declare/style/grab).");
  p.positional("path", "a file or directory");
  core::ArgParser::Option out;
  out.flags = {"--out"};
  out.dest = "out";
  out.help = "output json (default: tresk_fileIR.json)";
  out.default_value = kDefaultOut;
  p.option(out);
  core::ArgParser::Option pretty;
  pretty.flags = {"--pretty"};
  pretty.dest = "pretty";
  pretty.action = core::ArgParser::Action::StoreTrue;
  p.option(pretty);
  return p;
}

int run(const std::vector<std::string>& args, const std::string& prog, std::string& out,
        std::string& err, bool* parser_exit) {
  core::ArgParser::Result r = make_parser(prog).parse(args);
  out += r.stdout_text;
  err += r.stderr_text;
  // Set before the early return, so a caller can tell a parser exit with status 0 from a completed
  // run.
  if (parser_exit) *parser_exit = r.exit;
  if (r.exit) return r.exit_status;
  const std::string path = core::paths::normalize(*r.get("path"));
  const std::string out_path = r.get("out") ? *r.get("out") : kDefaultOut;

  // The artifact is written as it is built, so its records never all sit in memory.
  std::vector<SourceFile> sources;
  std::string root;
  if (core::fs::path_kind(path) == core::fs::PathKind::directory) {
    root = path;
    // Directory entries carry no text yet. The full path is joined before rel is moved into the
    // entry, because the join still reads it.
    for (std::string& rel : candidate_files(path)) {
      std::string full = join_root(path, rel);
      sources.push_back(SourceFile{std::move(rel), std::move(full), std::nullopt});
    }
  } else {
    std::string error;
    // A single file is read up front, so a read failure returns 1 before any output is written.
    std::optional<std::string> text = read_text(path, &error);
    if (!text) {
      err += prog + ": error: " + error + "\n";
      return 1;
    }
    // For a/b.html the root is a and the entry is named b.html.
    root = core::paths::parent(path);
    sources.push_back(SourceFile{core::paths::name(path), path, std::move(text)});
  }

  StreamedCounts counts;
  if (int e = write_streamed_artifact(root, std::move(sources), out_path, r.flag("pretty"), counts)) {
    err += prog + ": error: " + core::fs::os_error_text(e, out_path) + "\n";
    return 1;
  }
  out += "tresk: " + std::to_string(counts.files) + " file(s) with frontend content, " +
         std::to_string(counts.anchors) + " anchors -> " + out_path + "\n";
  // Left-out files do not fail the run: the note goes to err and the status stays 0.
  if (counts.left_out)
    err += prog + ": note: " + std::to_string(counts.left_out) +
           " file(s) left out unscanned (data blobs or over the parse budget), listed under "
           "\"unindexed\"\n";
  return 0;
}

}  // namespace

int run_command_line(const std::vector<std::string>& args, const std::string& prog,
                     std::string& out, std::string& err, bool* parser_exit) {
  // An unexpected failure ends the program as an uncaught error would: a message and 1.
  try {
    // std::bad_alloc derives from std::exception, so its handler has to come first.
    return run(args, prog, out, err, parser_exit);
  } catch (const std::bad_alloc&) {
    err += prog + ": error: out of memory\n";
  } catch (const std::exception& e) {
    err += prog + ": error: " + e.what() + "\n";
  }
  return 1;
}

}  // namespace tresk

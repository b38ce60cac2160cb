/*
 * Carries one command line from its arguments to an exit status. run parses, checks the target,
 * builds the map and writes it to a file or to the text sink; run_command_line wraps it and turns
 * exceptions into a message and status 1. Normal text goes to `out` and errors are appended to
 * `err`. `ended` tells the caller that the run stopped early, through a parser exit or a failure,
 * rather than finishing its map.
 */
#include "strelka2/driver/command_line.h"

#include <exception>
#include <new>

#include "core/argparse.h"
#include "core/paths.h"
#include "core/workers.h"
#include "languages/tables.h"
#include "strelka2/driver/artifact.h"
#include "strelka2/driver/file_system.h"
#include "strelka2/driver/map_driver.h"
#include "strelka2/driver/thinners.h"

namespace strelka2 {

// The parser shows this as its description with the line breaks kept, so the usage lines are laid
// out by hand and have to follow the options in make_parser.
const std::string_view MAP_COMPILER_DOC =
    "Map compiler: turns a source tree into one compact JSON map of the codebase,\n"
    "which a language model navigates instead of re-reading the source.\n"
    "\n"
    "For every file the map holds its declaration tree (names, parameters,\n"
    "signatures, docstrings, bases, fields) and its imports with the files they\n"
    "resolve to. Behaviour lives in top-level tables keyed by the same ids: the\n"
    "resolved call graph in `edges` (each edge with its call sites and argument\n"
    "text), the calls that stayed unresolved or leave the project in\n"
    "`external_calls` (with the reason), symbols held without being called in\n"
    "`references`, each scope's data bindings in `defs` and control-flow lines in\n"
    "`flow`, and the outside libraries the code uses in `third_party`. Names are\n"
    "resolved on evidence only, once, when the map is built. The map holds no\n"
    "function bodies: `root` and each item's line span lead back to the source.\n"
    "\n"
    "Usage: strelka2 <file-or-directory> [--out map.json] [--skip DIR]...\n"
    "                [-t] [--prune-caller] [--pretty]\n";

namespace {

using Opt = core::ArgParser::Option;
using Action = core::ArgParser::Action;

// The second text of each option is the key that run looks up, as in "prune_caller" for
// --prune-caller; renaming one means changing both places.
core::ArgParser make_parser(const std::string& prog) {
  core::ArgParser p(prog, std::string(MAP_COMPILER_DOC));
  p.raw_description();
  p.positional("target", "File or directory to analyze");
  p.option(Opt{
      {"--out"}, "out", Action::Store, "Write JSON output here (default: stdout)", "", {}, false});
  p.option(Opt{{"--skip"},
               "skip",
               Action::Append,
               "Extra directory name to exclude (repeatable), on top of the vendor/build "
               "defaults",
               "DIR",
               {},
               false});
  p.option(Opt{{"-t"},
               "t",
               Action::StoreTrue,
               "Dedupe calls by (caller, callee) before edge resolution (collapses e.g. strcmp "
               "x5 in a loop down to one site per edge). Only affects edges' sites lists -- "
               "per-scope \"calls\" are already deduped by name.",
               "",
               {},
               false});
  p.option(Opt{{"--prune-caller"},
               "prune_caller",
               Action::StoreTrue,
               "Experimental and lossy: keep only the first call in each consecutive "
               "same-caller run -- discards distinct callees too, not just repeats. Can gut the "
               "call graph for module-level scripts; separate from -t on purpose.",
               "",
               {},
               false});
  p.option(Opt{{"--pretty"},
               "pretty",
               Action::StoreTrue,
               "Pretty-print with indent=2 for human reading. Default is compact -- the "
               "indentation alone roughly doubles file size for zero information gain, and "
               "every consumer reads this with json.load either way.",
               "",
               {},
               false});
  return p;
}

// `files` and `edges` are taken as present, while `unindexed` is missing when no file was left out
// and then counts as 0.
std::string summary_line(const core::Value& artifact, const std::string& out_path) {
  const core::Value* unindexed = artifact.get("unindexed");
  return "Wrote structure for " + std::to_string(artifact.get("files")->size()) + " file(s), " +
         std::to_string(artifact.get("edges")->size()) + " resolved call edge(s) to " + out_path +
         " (" + std::to_string(unindexed ? unindexed->size() : 0) + " unindexed)\n";
}

// Each return that ends the run early sets `ended` first; a finished map returns 0 and leaves it
// as it was.
int run(const std::vector<std::string>& args, const std::string& prog, const TextSink& out,
        std::string& err, bool& ended, core::Value& artifact) {
  const core::ArgParser::Result r = make_parser(prog).parse(args);
  // Both texts are passed on before the exit test, so help and usage errors reach the caller even
  // when the run ends here.
  if (!r.stdout_text.empty()) out(r.stdout_text);
  err += r.stderr_text;
  if (r.exit) {
    ended = true;
    return r.exit_status;
  }

  // Dereferenced without a test, so this has to stay below the exit check.
  const std::string target = core::paths::normalize(*r.get("target"));
  if (path_kind(target) == PathKind::missing) {
    err += "error: " + target + " does not exist\n";
    ended = true;
    return 1;
  }
  std::vector<std::string> skip;
  // The defaults are always in the list; --skip can add names but not take one away.
  for (std::string_view n : languages::DEFAULT_SKIP_DIRS) skip.emplace_back(n);
  for (const std::string& n : r.list("skip")) skip.push_back(n);

  // Stored in the caller's value before any output, so the map is still available there if writing
  // fails.
  artifact = analyze_directory(target, skip, {},
                               call_list_transforms(r.flag("t"), r.flag("prune_caller")));

  const bool pretty = r.flag("pretty");
  const size_t workers = core::worker_count();
  if (const std::string* out_arg = r.get("out")) {
    const std::string out_path = core::paths::normalize(*out_arg);
    // The old file stays until the new one is whole.
    ReplacementFile file;
    // `e` holds the first error number, and each later step runs only while it is 0.
    int e = file.open(out_path, true);
    if (!e) {
      write_artifact_json(
          artifact, pretty,
          [&](std::string_view piece) {
            // The writer itself returns nothing, so `e` is how a failed write gets out of the
            // callback; returning false stops the writer at that piece.
            e = file.write(piece);
            return e == 0;
          },
          workers);
    }
    // Reached with 0 only when the pieces were all written, so a partial text is not committed. A
    // failed commit is reported through the same message.
    if (!e) e = file.commit();
    if (e) {
      err += prog + ": error: " + os_error_type(e) + ": " + os_error_text(e, out_path) + "\n";
      ended = true;
      return 1;
    }
    // Printed only when the map went to a file; in the other branch `out` carries the JSON itself,
    // and a summary would spoil it for a reader.
    out(summary_line(artifact, out_path));
    return 0;
  }
  write_artifact_json(
      artifact, pretty,
      [&](std::string_view piece) {
        out(piece);
        return true;
      },
      workers);
  // The writer stops at the closing brace, so the final line break is added here.
  out("\n");
  return 0;
}

}  // namespace

int run_command_line(const std::vector<std::string>& args, const std::string& prog,
                     const TextSink& out, std::string& err, bool* ended, core::Value* artifact) {
  bool end = false;
  if (!ended) ended = &end;
  *ended = false;
  core::Value local;
  if (!artifact) artifact = &local;
  // A failure of the run ends it as an uncaught error would: a message and status 1.
  try {
    // A normal return keeps the status and the `ended` value that run chose; only the handlers
    // fall through to the lines at the end.
    return run(args, prog, out, err, *ended, *artifact);
  } catch (const std::bad_alloc&) {
    // Caught ahead of std::exception, its base class, to give a fixed name instead of the
    // library's what() text.
    err += prog + ": error: MemoryError\n";
  } catch (const std::exception& e) {
    err += prog + ": error: " + e.what() + "\n";
  }
  *ended = true;
  return 1;
}

}  // namespace strelka2

#include "tresk/command_line.h"

#include <exception>
#include <new>

#include "core/argparse.h"
#include "core/fs.h"
#include "core/json.h"
#include "core/paths.h"
#include "tresk/analyze.h"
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

// Writes `text` to `path` (a host text), replacing what is there; an error message on
// failure.
std::string write_file(const std::string& path, const std::string& text) {
  core::fs::OutputFile file;
  int e = file.open(path);
  if (!e) e = file.write(text);
  if (int c = file.close(); !e) e = c;
  return e ? core::fs::os_error_text(e, path) : std::string();
}

int run(const std::vector<std::string>& args, const std::string& prog, std::string& out,
        std::string& err, bool* parser_exit) {
  core::ArgParser::Result r = make_parser(prog).parse(args);
  out += r.stdout_text;
  err += r.stderr_text;
  if (parser_exit) *parser_exit = r.exit;
  if (r.exit) return r.exit_status;
  const std::string path = core::paths::normalize(*r.get("path"));
  const std::string out_path = r.get("out") ? *r.get("out") : kDefaultOut;

  core::Value artifact;
  if (core::fs::path_kind(path) == core::fs::PathKind::directory) {
    artifact = analyze_directory(path);
  } else {
    std::string error;
    std::optional<std::string> text = read_text(path, &error);
    if (!text) {
      err += prog + ": error: " + error + "\n";
      return 1;
    }
    const std::string name = core::paths::name(path);
    core::Value files = core::Value::new_dict();
    core::Value unindexed = core::Value::new_list();
    FileOutcome outcome = analyze_read_file(name, std::move(*text));
    if (!outcome.left_out.empty())
      unindexed.as_list().push_back(left_out_row(name, outcome.left_out));
    else if (!outcome.ir.is_none())
      files.as_dict().set(name, outcome.ir);
    artifact = make_artifact(core::paths::parent(path), files, unindexed);
  }

  core::JsonOptions options;
  options.ensure_ascii = false;
  options.indent = r.flag("pretty") ? 2 : -1;
  const std::string error = write_file(out_path, core::json_dumps(artifact, options));
  if (!error.empty()) {
    err += prog + ": error: " + error + "\n";
    return 1;
  }
  out += "tresk: " + std::to_string(artifact["files"].size()) + " file(s) with frontend content, " +
         std::to_string(artifact["anchors"].size()) + " anchors -> " + out_path + "\n";
  if (const core::Value* left = artifact.get("unindexed"))
    err += prog + ": note: " + std::to_string(left->size()) +
           " file(s) left out unscanned (data blobs or over the parse budget), listed under "
           "\"unindexed\"\n";
  return 0;
}

}  // namespace

int run_command_line(const std::vector<std::string>& args, const std::string& prog,
                     std::string& out, std::string& err, bool* parser_exit) {
  // An unexpected failure ends the program as an uncaught error would: a message and 1.
  try {
    return run(args, prog, out, err, parser_exit);
  } catch (const std::bad_alloc&) {
    err += prog + ": error: out of memory\n";
  } catch (const std::exception& e) {
    err += prog + ": error: " + e.what() + "\n";
  }
  return 1;
}

}  // namespace tresk

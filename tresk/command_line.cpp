#include "tresk/command_line.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <exception>

#include "core/argparse.h"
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

bool is_directory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Writes `text` to `path`, replacing what is there; an error message on failure.
std::string write_file(const std::string& path, const std::string& text) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return os_error_message(errno, path);
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return os_error_message(err, path);
    }
    done += static_cast<size_t>(n);
  }
  if (::close(fd) != 0) return os_error_message(errno, path);
  return {};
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
  if (is_directory(path)) {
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
    core::Value ir = analyze_file(name, std::move(*text));
    if (!ir.is_none()) files.as_dict().set(name, ir);
    artifact = make_artifact(core::paths::parent(path), files);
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
  return 0;
}

}  // namespace

int run_command_line(const std::vector<std::string>& args, const std::string& prog,
                     std::string& out, std::string& err, bool* parser_exit) {
  // An unexpected failure ends the program as an uncaught error would: a message and 1.
  try {
    return run(args, prog, out, err, parser_exit);
  } catch (const std::exception& e) {
    err += prog + ": error: " + e.what() + "\n";
    return 1;
  }
}

}  // namespace tresk

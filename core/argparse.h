#pragma once
// Command lines with the host's argparse behaviour: unique-prefix abbreviations of long
// options, --opt=value, repeatable options, -h/--help, and exit status 2 with the usage
// line and "PROG: error: ..." on standard error for a bad command line.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace core {

class ArgParser {
 public:
  // Help is the built-in -h/--help that the constructor declares first.
  enum class Action { Store, StoreTrue, Append, Help };

  struct Option {
    std::vector<std::string> flags;  // {"-t", "--transform"}; empty for a positional
    std::string dest;                // "out"; a positional's name; empty: from the flags
    Action action = Action::Store;
    std::string help;
    std::string metavar;             // default: dest upper-cased (options), dest (positionals)
    std::optional<std::string> default_value;
    bool required = false;           // positionals are always required
  };

  // `prog`: usually the base name of argv[0] (prog_name).
  ArgParser(std::string prog, std::string description = {});
  // os.path.basename(argv0): the text after the last "/", as the host names a program.
  static std::string prog_name(std::string_view argv0);
  // Keep the description's own line breaks in the help (the host's
  // RawDescriptionHelpFormatter) instead of re-wrapping it as one paragraph.
  ArgParser& raw_description(bool raw = true);

  // Declaration order is the usage and help order, as in the host.
  ArgParser& positional(std::string name, std::string help = {});
  ArgParser& option(Option opt);

  struct Result {
    // What the program should do after parsing: run, or exit with `exit_status` after
    // `stdout_text`/`stderr_text` were written (help: 0, usage error: 2).
    bool exit = false;
    int exit_status = 0;
    std::string stdout_text;
    std::string stderr_text;
    std::map<std::string, std::string> values;                // Store and positionals
    std::map<std::string, bool> flags;                        // StoreTrue
    std::map<std::string, std::vector<std::string>> lists;    // Append (absent: empty)

    bool has(const std::string& dest) const { return values.count(dest) != 0; }
    const std::string* get(const std::string& dest) const;
    bool flag(const std::string& dest) const;
    const std::vector<std::string>& list(const std::string& dest) const;
  };

  Result parse(const std::vector<std::string>& args) const;  // args without argv[0]
  // Parses, writes what the result holds to stdout/stderr, and calls exit() when the
  // result says so; otherwise returns it.
  Result parse_or_exit(int argc, char** argv) const;

  // Both wrap at the host's help width: $COLUMNS, else the terminal on standard output,
  // else 80 columns, minus 2.
  std::string format_usage() const;  // "usage: prog [-h] ...\n"
  std::string format_help() const;   // the 3.13 layout ("options:" section)

 private:
  std::string prog_;
  std::string description_;
  bool raw_description_ = false;
  std::vector<Option> options_;  // the help option first, then declaration order
};

}  // namespace core

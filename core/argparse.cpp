#include "core/argparse.h"

namespace core {

ArgParser::ArgParser(std::string prog, std::string description)
    : prog_(std::move(prog)), description_(std::move(description)) {}

ArgParser& ArgParser::positional(std::string name, std::string help) {
  Option o;
  o.dest = std::move(name);
  o.help = std::move(help);
  o.required = true;
  options_.push_back(std::move(o));
  return *this;
}

ArgParser& ArgParser::option(Option opt) {
  options_.push_back(std::move(opt));
  return *this;
}

const std::string* ArgParser::Result::get(const std::string& dest) const {
  auto it = values.find(dest);
  return it == values.end() ? nullptr : &it->second;
}

bool ArgParser::Result::flag(const std::string& dest) const {
  auto it = flags.find(dest);
  return it != flags.end() && it->second;
}

const std::vector<std::string>& ArgParser::Result::list(const std::string& dest) const {
  static const std::vector<std::string> empty;
  auto it = lists.find(dest);
  return it == lists.end() ? empty : it->second;
}

ArgParser::Result ArgParser::parse(const std::vector<std::string>&) const { return {}; }

ArgParser::Result ArgParser::parse_or_exit(int argc, char** argv) const {
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  return parse(args);
}

std::string ArgParser::format_usage() const { return "usage: " + prog_ + "\n"; }
std::string ArgParser::format_help() const { return format_usage(); }

}  // namespace core

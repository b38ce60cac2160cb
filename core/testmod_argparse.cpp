// The command-line parser as a host module, for the differential tests under tests/core/.
// A parser is described by a list of dicts {flags, dest, action, help, metavar, default,
// required}; "action" is "store", "store_true" or "append"; an entry without flags is a
// positional.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "core/argparse.h"

namespace py = pybind11;
using core::ArgParser;

namespace {

ArgParser build(const std::string& prog, const std::string& description, bool raw,
                const py::list& specs) {
  ArgParser p(prog, description);
  p.raw_description(raw);
  for (py::handle h : specs) {
    py::dict d = py::reinterpret_borrow<py::dict>(h);
    auto text = [&](const char* key) {
      return d.contains(key) ? d[key].cast<std::string>() : std::string();
    };
    ArgParser::Option o;
    if (d.contains("flags")) o.flags = d["flags"].cast<std::vector<std::string>>();
    o.dest = text("dest");
    o.help = text("help");
    o.metavar = text("metavar");
    std::string action = text("action");
    if (action == "store_true") o.action = ArgParser::Action::StoreTrue;
    if (action == "append") o.action = ArgParser::Action::Append;
    if (d.contains("default") && !d["default"].is_none())
      o.default_value = d["default"].cast<std::string>();
    if (d.contains("required")) o.required = d["required"].cast<bool>();
    p.option(std::move(o));
  }
  return p;
}

}  // namespace

PYBIND11_MODULE(_core_argparse, m) {
  m.def("parse", [](const std::string& prog, const std::string& description, bool raw,
                    const py::list& specs, const std::vector<std::string>& args) {
    ArgParser p = build(prog, description, raw, specs);
    ArgParser::Result r = p.parse(args);
    py::dict out;
    out["exit"] = r.exit;
    out["status"] = r.exit_status;
    out["stdout"] = r.stdout_text;
    out["stderr"] = r.stderr_text;
    out["values"] = r.values;
    out["flags"] = r.flags;
    out["lists"] = r.lists;
    return out;
  });
  m.def("prog_name", &ArgParser::prog_name);
  m.def("format_help", [](const std::string& prog, const std::string& description, bool raw,
                          const py::list& specs) {
    return build(prog, description, raw, specs).format_help();
  });
  m.def("format_usage", [](const std::string& prog, const py::list& specs) {
    return build(prog, "", false, specs).format_usage();
  });
}

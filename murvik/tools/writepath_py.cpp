/*
 * Exposes the shell, edit-order, write-receipt and traced-run functions to Python as module
 * functions and constants. Most wrappers follow one path: Python arguments become native values, a
 * function of the tools namespace computes the result, and that is turned back into a Python
 * object. The two shell runners also give up the interpreter lock, so their conversions have to
 * stay outside the released scope. The rule tables are copied into Python sets and dicts once, at
 * binding, so changing those copies does not change the native tables. The narration helpers call
 * back into the session they are given.
 */
#include "murvik/tools/writepath_py.h"

#include <pybind11/stl.h>

#include "core/pyconv.h"
#include "murvik/index/index_py.h"
#include "murvik/tools/batch_order.h"
#include "murvik/tools/execution_facts.h"
#include "murvik/tools/local_shell.h"
#include "murvik/tools/restricted_shell.h"
#include "murvik/tools/traced_runs.h"
#include "murvik/tools/write_diff.h"

namespace py = pybind11;

namespace murvik {

namespace {

using core::Value;

std::string text_arg(py::handle obj, const char* what) {
  // The value is not converted with str(): None for `command` raises "command must be str, not
  // NoneType" instead of running the text "None".
  if (!py::isinstance<py::str>(obj))
    throw py::type_error(std::string(what) + " must be str, not " +
                         std::string(py::str(obj.get_type().attr("__name__"))));
  return core::from_python(obj).as_str();  // lone surrogates kept, for the shell to refuse
}

// The length is passed along because a string_view need not end in a NUL.
py::str to_str(std::string_view s) { return py::str(s.data(), s.size()); }

py::set word_set(const std::set<std::string, std::less<>>& words) {
  py::set s;
  for (const std::string& w : words) s.add(py::str(w));
  return s;
}

// Both arguments may be any iterable, and each item goes through str(). Iterating a Python str
// gives its characters, so "rf" works as the two short letters r and f.
tools::DeniedGetopt denied_of(py::handle short_letters, py::handle long_names) {
  tools::DeniedGetopt d;
  for (py::handle h : short_letters) d.short_letters.insert(py::str(h).cast<std::string>());
  for (py::handle h : long_names) d.long_names.insert(py::str(h).cast<std::string>());
  return d;
}

// Both shells take (root, command, timeout) and run with the interpreter lock released.
void bind_shell(py::module_& m, const char* name,
                Value (*run)(std::string_view, std::string_view, const Value&),
                int default_timeout) {
  // `run` is captured by value, since the function object outlives this call.
  m.def(
      name,
      [run](py::handle root, py::handle command, py::handle timeout) {
        // The root goes through str(), so a path object is accepted as well; the command has to be
        // a str already.
        std::string root_text = core::from_python(py::str(root)).as_str();
        std::string cmd = text_arg(command, "command");
        Value t = core::from_python_clamped(timeout, true);
        Value result;
        {
          // No Python object may be touched inside this block, as other Python threads can run
          // meanwhile; root_text, cmd and t are native copies by now. The block ends before
          // to_python, which needs the lock again, and an exception from `run` also takes the lock
          // back on its way out.
          py::gil_scoped_release unlocked;
          result = run(root_text, cmd, t);
        }
        return core::to_python(result);
      },
      py::arg("root"), py::arg("command"), py::arg("timeout") = default_timeout);
}

}  // namespace

void bind_write_path(py::module_& m) {
  bind_shell(m, "run_restricted_shell", tools::run_restricted_shell, 30);
  bind_shell(m, "run_command", tools::run_command, 120);
  py::module_ re = py::module_::import("re");
  // Compiled by Python's own re module, so Python code gets ordinary pattern objects. The first
  // two ignore case; the metacharacter pattern does not.
  m.attr("_TREE_MUTATING_RE") =
      re.attr("compile")(to_str(tools::TREE_MUTATING_PATTERN), re.attr("IGNORECASE"));
  m.attr("_DESTRUCTIVE_RE") =
      re.attr("compile")(to_str(tools::DESTRUCTIVE_PATTERN), re.attr("IGNORECASE"));
  m.attr("_SHELL_METACHAR_RE") = re.attr("compile")(to_str(tools::SHELL_METACHAR_PATTERN));
  m.def("_pick_posix_shell", [] { return tools::pick_posix_shell(); });
  // This value is fixed when the module is bound, whereas _pick_posix_shell calls the picker each
  // time.
  m.attr("POSIX_SHELL") = py::cast(tools::posix_shell());
  m.def(
      "_command_mutates_tree",
      [](py::handle command) {
        // None has no command to judge and counts as not mutating; _looks_destructive below passes
        // an empty text on for it instead.
        if (command.is_none()) return false;
        return tools::command_mutates_tree(text_arg(command, "command"));
      },
      py::arg("command"));
  m.def(
      "_looks_destructive",
      [](py::handle command) {
        return tools::looks_destructive(command.is_none() ? std::string()
                                                          : text_arg(command, "command"));
      },
      py::arg("command"));
  m.def(
      "_narrate_shell",
      [](py::handle session, py::handle command, py::handle result) {
        if (session.is_none()) return;
        // The conversions stand inside the try as well, so a command or result that cannot be
        // converted costs only the narration. KeyboardInterrupt and SystemExit do not derive from
        // Exception, which is why the handler lets them through.
        try {
          std::optional<std::string> bubble =
              tools::shell_bubble(py::str(command).cast<std::string>(), core::from_python(result));
          if (bubble) session.attr("_record_narration")(*bubble);
        } catch (py::error_already_set& e) {
          // A failed post never fails the command; an interrupt still travels on.
          if (!e.matches(PyExc_Exception)) throw;
        } catch (const std::exception&) {
        }
      },
      py::arg("session"), py::arg("command"), py::arg("result"));
  m.def(
      "_flag_matches_denied_getopt",
      [](std::string tok, py::handle short_letters, py::handle long_names) {
        // The table is built from the arguments on each call, so the answer depends on what the
        // caller passes and not on the constants published below.
        return tools::flag_matches_denied_getopt(tok, denied_of(short_letters, long_names));
      },
      py::arg("tok"), py::arg("short"), py::arg("long"));

  py::set bins;
  for (const std::string& b : tools::restricted_shell_allowed_bins()) bins.add(py::str(b));
  m.attr("RESTRICTED_SHELL_ALLOWED_BINS") = bins;
  py::dict tokens;
  for (const auto& [name, words] : tools::restricted_shell_denied_tokens())
    tokens[py::str(name)] = word_set(words);
  m.attr("RESTRICTED_SHELL_DENIED_TOKENS") = tokens;
  py::dict getopt;
  // Pairs each native table with the dict made for it, compared by address. Two programs with the
  // same table pointer thus get the identical dict, and a change made through one name shows under
  // the other; equal tables at different addresses get separate dicts.
  std::vector<std::pair<const tools::DeniedGetopt*, py::dict>> made;
  for (const std::string& name : tools::restricted_shell_getopt_programs()) {
    const tools::DeniedGetopt* d = tools::restricted_shell_denied_getopt(name);
    py::object entry;
    for (auto& [seen, obj] : made)
      if (seen == d) entry = obj;  // programs sharing a table share one map
    // A default-constructed py::object holds no reference and tests false, which here means that
    // the search found no dict for this table.
    if (!entry) {
      py::dict fresh;
      fresh["short"] = word_set(d->short_letters);
      fresh["long"] = word_set(d->long_names);
      made.emplace_back(d, fresh);
      entry = fresh;
    }
    getopt[py::str(name)] = entry;
  }
  m.attr("RESTRICTED_SHELL_DENIED_GETOPT_FLAGS") = getopt;

  m.def(
      "_bottom_up_edit_order",
      [](py::handle index, py::handle root, py::handle calls) {
        std::optional<std::string> root_text;
        if (!root.is_none()) root_text = py::str(root).cast<std::string>();
        std::vector<std::pair<std::string, Value>> native_calls;
        for (py::handle call : calls) {
          // The cast builds a tuple from other sequences too, so a call may be given as a list of
          // name and input.
          py::tuple pair = py::reinterpret_borrow<py::object>(call).cast<py::tuple>();
          native_calls.emplace_back(py::str(pair[0]).cast<std::string>(),
                                    core::from_python(pair[1]));
        }
        std::vector<std::string> known;
        // The index is read only when there are at least two calls and a root; otherwise `index`
        // is never unwrapped and `known` stays empty. The ordering function is called in either
        // case.
        if (root_text && native_calls.size() > 1) {
          const Value& files = native_index(index).imports_by_file;
          if (files.is_dict())
            for (const auto& [path, _] : files.as_dict()) known.emplace_back(path);
        }
        tools::EditOrder order = tools::bottom_up_edit_order(root_text, known, native_calls);
        // Python gets the pair (order, errors), where errors is a dict with int keys and is empty
        // when there are none.
        py::dict errors;
        for (const auto& [i, e] : order.errors) errors[py::int_(i)] = core::to_python(e);
        return py::make_tuple(py::cast(order.exec_order), errors);
      },
      py::arg("index"), py::arg("root"), py::arg("calls"));
  m.def(
      "_narrate_write_diff",
      [](py::handle session, py::handle path, py::handle before, py::handle after) {
        if (session.is_none()) return;
        auto text = [](py::handle t) {
          // None stands for an empty text, so a write with None as `before` shows the whole of
          // `after` as added lines.
          return t.is_none() ? std::string() : text_arg(t, "text");
        };
        std::optional<std::string> bubble =
            tools::write_diff_bubble(py::str(path).cast<std::string>(), text(before), text(after));
        // Unlike in _narrate_shell nothing is caught here: an exception from the session, or the
        // TypeError for a text of the wrong type, reaches the Python caller.
        if (bubble) session.attr("_record_narration")(*bubble);
      },
      py::arg("session"), py::arg("path"), py::arg("before"), py::arg("after"));
  m.attr("REVERT_THRASH_CAP") = tools::REVERT_THRASH_CAP;
  // The count is taken as given; no tally is kept on this side, so the caller has to include the
  // current revert in it.
  m.def(
      "_retry_receipt",
      [](py::handle verdict, std::string target, py::handle tool_input, int64_t count) {
        return core::to_python(tools::retry_receipt(core::from_python(verdict), target,
                                                    core::from_python(tool_input), count));
      },
      py::arg("verdict"), py::arg("target"), py::arg("tool_input"), py::arg("revert_count"));
  m.def(
      "_auto_revert_entry",
      [](std::string target, py::handle tool_input, py::handle verdict) {
        return core::to_python(tools::auto_revert_entry(target, core::from_python(tool_input),
                                                        core::from_python(verdict)));
      },
      py::arg("target"), py::arg("tool_input"), py::arg("verdict"));
  m.def(
      "_execute_from_target",
      [](py::handle root, py::handle path) {
        // The path is converted by type rather than with str(), so None arrives as None and yields
        // the error map that asks for a path.
        return core::to_python(
            tools::execute_from_target(py::str(root).cast<std::string>(), core::from_python(path)));
      },
      py::arg("root"), py::arg("path"));
  m.def(
      "_execute_from_receipt",
      [](py::handle run, std::string saved) {
        return core::to_python(tools::execute_from_receipt(core::from_python(run), saved));
      },
      py::arg("run"), py::arg("saved"));
  m.def(
      "_repro_report",
      [](py::handle run, py::handle enriched, py::function norm_path) {
        // The callback runs Python code, which is possible because the interpreter lock is still
        // held here. It captures norm_path by reference, which is enough as repro_report uses it
        // only before returning. Its result goes through str(), and an exception it raises ends
        // the report and travels to the caller.
        return core::to_python(tools::repro_report(
            core::from_python(run), core::from_python(enriched),
            [&](const std::string& p) { return py::str(norm_path(p)).cast<std::string>(); }));
      },
      py::arg("run"), py::arg("enriched"), py::arg("norm_path"));
  m.def(
      "_execution_facts",
      [](py::handle recorded, py::handle about) {
        return core::to_python(
            tools::execution_facts(core::from_python(recorded), core::from_python(about)));
      },
      py::arg("recorded"), py::arg("about") = py::none());
}

}  // namespace murvik

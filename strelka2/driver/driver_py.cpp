/*
 * Exposes the map driver to Python and converts values at the border. The wrappers turn their
 * arguments into native values while holding the interpreter lock, release it around the analysis
 * and command line runs, and hold it again to build results or call back into the host. Paths and
 * names cross as text through `host_path`, `names_of` and `text`. The call thinners compute on a
 * converted copy but hand back the caller's own objects, chosen by index.
 */
#include "strelka2/driver/driver_py.h"

#include <optional>
#include <string>
#include <vector>

#include "core/pyconv.h"
#include "strelka2/driver/classify.h"
#include "strelka2/driver/command_line.h"
#include "strelka2/driver/ignore.h"
#include "strelka2/driver/map_driver.h"
#include "strelka2/driver/thinners.h"
#include "strelka2/driver/walk.h"

namespace py = pybind11;

namespace strelka2 {

namespace {

using core::Value;

// A host path object or text as a host text (escaped bytes kept as lone surrogates).
std::string host_path(py::handle obj) {
  // os.fspath raises TypeError for anything but str, bytes or a path-like object, so a wrong
  // argument fails before any work starts.
  py::object p = py::module_::import("os").attr("fspath")(obj);
  if (py::isinstance<py::bytes>(p)) p = py::module_::import("os").attr("fsdecode")(p);
  Value v = core::from_python(p);
  if (!v.is_str()) throw py::type_error("expected a path");
  return v.as_str();
}

// Uses the core converter because pybind11's own string cast decodes strict UTF-8 and would throw
// on the lone surrogates that `host_path` keeps.
py::object text(const std::string& s) { return core::to_python(Value(s)); }

py::object path_object(const std::string& s) {
  return py::module_::import("pathlib").attr("Path")(text(s));
}

std::vector<std::string> names_of(py::handle names) {
  std::vector<std::string> out;
  for (py::handle n : py::iter(names)) {
    Value v = core::from_python(n);
    if (!v.is_str()) throw py::type_error("directory names must be str");
    out.push_back(v.as_str());
  }
  return out;
}

// None and an empty collection stay distinct: the first gives no list at all, the second a list
// without names.
SkipDirs skip_of(py::handle skip_dirs) {
  if (skip_dirs.is_none()) return std::nullopt;
  return names_of(skip_dirs);
}

py::list text_list(const std::vector<std::string>& items) {
  py::list out;
  for (const std::string& s : items) out.append(text(s));
  return out;
}

// The result refers into `calls`. The thinner bindings pass a temporary, which lives to the end of
// the full expression and so until the indices have been computed.
const core::List& call_list(const Value& calls) {
  if (!calls.is_sequence()) throw py::type_error("calls must be a list of call records");
  return calls.as_list();
}

// A new host list of the given items of `calls`: the same objects.
py::list pick(py::handle calls, const std::vector<size_t>& kept) {
  // The indices were computed on the converted copy and hold for the original as well, since both
  // have the same order: {0, 2} of [a, b, c] gives [a, c].
  py::sequence in = py::reinterpret_borrow<py::sequence>(calls);
  py::list out;
  for (size_t i : kept) out.append(in[i]);
  return out;
}

py::object analyze_directory_py(py::handle target, py::handle skip_dirs, py::handle on_progress,
                                py::handle pre_edge_transform) {
  const std::string t = host_path(target);
  const SkipDirs skip = skip_of(skip_dirs);
  // Stays empty when the host passes None, as does the transform below.
  ProgressFn progress;
  if (!on_progress.is_none())
    progress = [&](size_t done, size_t total) {
      // The driver runs with the lock released, so it must be taken back before a Python object is
      // touched.
      py::gil_scoped_acquire locked;
      on_progress(done, total);
    };
  PreEdgeTransformFn transform;
  if (!pre_edge_transform.is_none())
    transform = [&](Value& results) {
      // The host changes its own objects; what it left is taken back into the records.
      py::gil_scoped_acquire locked;
      // The hook must change this list in place: its return value is ignored, and the contents of
      // the same list object are read back afterwards.
      py::object list = core::to_python(results);
      pre_edge_transform(list);
      Value back = core::from_python(list);
      results.as_list() = std::move(back.as_list());
    };
  // Declared outside the unlocked block, so that the conversion to Python objects happens after
  // the lock is held again.
  Value artifact;
  {
    py::gil_scoped_release unlocked;
    // The host's records may share its objects after its transform.
    artifact = analyze_directory(t, skip, progress, transform, true);
  }
  return core::to_python(artifact);
}

// An iterator over the walk; the skip set is read at the first next().
struct PyFileWalk {
  FileWalk walk;
  // The end of the walk becomes StopIteration, which is how a Python for loop learns to stop.
  py::object next() {
    std::optional<std::string> p = walk.next();
    if (!p) throw py::stop_iteration();
    return path_object(*p);
  }
};

void run_main() {
  py::module_ sys = py::module_::import("sys");
  py::list argv = sys.attr("argv");
  std::vector<std::string> args;
  // Starts at 1 because the first entry is the program, whose base name becomes `prog` below.
  for (size_t i = 1; i < argv.size(); ++i) args.push_back(host_path(argv[i]));
  const std::string prog =
      argv.size() > 0
          ? py::str(py::module_::import("os.path").attr("basename")(argv[0])).cast<std::string>()
          : std::string("strelka2");
  // Both streams are collected in memory while the lock is released and written after it is back,
  // since sys.stdout and sys.stderr are Python objects.
  std::string out, err;
  bool ended = false;
  int status;
  {
    py::gil_scoped_release unlocked;
    status = run_command_line(
        args, prog, [&out](std::string_view piece) { out += piece; }, err, &ended);
  }
  if (!out.empty()) sys.attr("stdout").attr("write")(text(out));
  if (!err.empty()) sys.attr("stderr").attr("write")(text(err));
  // On a normal return the status is dropped and main gives None; SystemExit carries it when the
  // run ended early, with 0 after the help.
  if (ended) {
    PyErr_SetObject(PyExc_SystemExit, py::int_(status).ptr());
    throw py::error_already_set();
  }
}

}  // namespace

void bind_driver(py::module_& m) {
  m.attr("OTHER_FILES_MAX") = OTHER_FILES_MAX;
  m.attr("SKIPPED_DIRS_MAX") = SKIPPED_DIRS_MAX;

  m.def("analyze_directory", &analyze_directory_py, py::arg("target"),
        py::arg("skip_dirs") = py::none(), py::arg("on_progress") = py::none(),
        py::arg("pre_edge_transform") = py::none(),
        "The map artifact of a file or directory, as one in-memory dict.");
  m.def(
      "classify_and_analyze",
      [](py::handle path, py::handle base) {
        const std::string p = host_path(path), b = host_path(base);
        // Filled without the lock and converted with it, hence declared before the inner block.
        Classification c;
        {
          py::gil_scoped_release unlocked;
          c = classify_and_analyze(p, b);
        }
        return py::make_tuple(text(std::string(c.status)), core::to_python(c.payload));
      },
      py::arg("path"), py::arg("base"),
      "(status, payload): (\"ok\", record), (\"parse_error\", detail), (\"data_blob\", None) "
      "or (\"no_grammar\", None).");
  m.def(
      "other_files_list",
      [](py::handle names) { return text_list(other_files_list(names_of(names))); },
      py::arg("names"), "The sorted, distinct names, capped with a marker entry.");

  // `__iter__` returns the object itself, so a walk can be gone through once; a second pass needs
  // a new iter_files call.
  py::class_<PyFileWalk>(m, "_FileWalk")
      .def("__iter__", [](py::object self) { return self; })
      .def("__next__", &PyFileWalk::next);
  m.def(
      "iter_files",
      [](py::handle target, py::handle skip_dirs) {
        // The path is converted at this call, so a bad one raises here and not at the first
        // next().
        return PyFileWalk{FileWalk(host_path(target), skip_of(skip_dirs))};
      },
      py::arg("target"), py::arg("skip_dirs") = py::none(),
      "Yields, lazily, every file of the walk of target.");
  m.def(
      "load_ignore",
      [](py::handle root) {
        py::set out;
        for (const std::string& n : load_ignore(host_path(root))) out.add(text(n));
        return out;
      },
      py::arg("root"), "The directory names of root's .tolvarignore.");
  m.def(
      "find_skipped_dirs",
      [](py::handle target, py::handle skip) {
        // There is no default for `skip`: None raises TypeError, because it cannot be iterated.
        return text_list(find_skipped_dirs(host_path(target), names_of(skip)));
      },
      py::arg("target"), py::arg("skip"),
      "Sorted root-relative paths of the directories the walk leaves out.");

  m.def(
      "dedupe_calls_by_edge",
      [](py::handle calls) {
        // For the pairs (a, b), (a, c), (a, b) the first two records are kept.
        return pick(calls, calls_kept_by_edge(call_list(core::from_python(calls))));
      },
      py::arg("calls"), "The first call record of each distinct (caller, callee) pair.");
  m.def(
      "dedupe_consecutive_calls_by_caller",
      [](py::handle calls) {
        // Only neighbours are merged: callers a, a, b, a keep records 0, 2 and 3, so a caller that
        // comes back starts a new run.
        return pick(calls, calls_kept_by_caller_run(call_list(core::from_python(calls))));
      },
      py::arg("calls"), "The first call record of each run of records with one caller.");

  m.def("main", &run_main, "The map compiler's command line over sys.argv.");
}

}  // namespace strelka2

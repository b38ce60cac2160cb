// The `editor` module: converts host objects and calls the native editor.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "core/pyconv.h"
#include "editor/blocks.h"
#include "editor/compiler_check.h"
#include "editor/graph_delta.h"
#include "editor/host_py.h"
#include "editor/ledger.h"
#include "editor/parse_check.h"
#include "editor/semantic_check.h"
#include "editor/session_diff.h"
#include "editor/snapshots.h"
#include "editor/target.h"

namespace py = pybind11;
using core::Value;

namespace {

using editor::host_text;
using editor::native_text;

// Built on the first call and shared by later ones. That call can come while the interpreter lock
// is released, so python_host has to build the hooks without counting on its caller's lock.
const editor::Host& host() {
  static const editor::Host h = editor::python_host();
  return h;
}

// A path argument: a text or anything os.fspath accepts.
std::string path_text(py::handle obj) {
  // A str is converted directly. Other objects go through os.fsdecode, which raises TypeError for
  // what is not path-like and turns undecodable file-name bytes into lone surrogates, which
  // native_text keeps.
  if (PyUnicode_Check(obj.ptr())) return native_text(obj);
  return native_text(py::module_::import("os").attr("fsdecode")(obj));
}

std::optional<std::string> optional_path(py::handle obj) {
  if (obj.is_none()) return std::nullopt;
  return path_text(obj);
}

// None stays distinct from an empty text. Unlike optional_path, this takes no path-like objects,
// since it serves file contents and anchors.
std::optional<std::string> optional_text(py::handle obj) {
  if (obj.is_none()) return std::nullopt;
  return native_text(obj);
}

// A whole number from the caller; one past 64 bits is clamped to the nearest int64 end,
// which every use here range-checks or caps like any other too large a value.
int64_t clamped_int(py::handle obj, const char* name) {
  // bool is a subclass of int, so True passes as 1; a float such as 2.0 is refused.
  if (!PyLong_Check(obj.ptr()))
    throw py::type_error(std::string(name) + " must be an integer");
  int overflow = 0;
  long long v = PyLong_AsLongLongAndOverflow(obj.ptr(), &overflow);
  // -1 is both a valid value and the error mark, so the pending exception decides. On overflow
  // Python returns -1 with no exception and sets the sign in `overflow`: 2**70 ends as INT64_MAX
  // and -2**70 as INT64_MIN.
  if (v == -1 && PyErr_Occurred()) throw py::error_already_set();
  if (overflow) return overflow > 0 ? INT64_MAX : INT64_MIN;
  return v;
}

std::optional<int64_t> optional_int(py::handle obj, const char* name) {
  if (obj.is_none()) return std::nullopt;
  // Checked here as well as in clamped_int so that the message tells the caller None is accepted.
  if (!PyLong_Check(obj.ptr()))
    throw py::type_error(std::string(name) + " must be an integer or None");
  return clamped_int(obj, name);
}

py::object optional_str(const std::optional<std::string>& s) {
  return s ? py::object(host_text(*s)) : py::object(py::none());
}

// An optional view does not convert implicitly to the overload above, so it is copied into a
// string here.
py::object optional_str(const std::optional<std::string_view>& s) {
  return s ? py::object(host_text(std::string(*s))) : py::object(py::none());
}

py::list diagnostics(const editor::Diagnostics& ds) {
  py::list out;
  for (const auto& [msg, line] : ds) out.append(py::make_tuple(host_text(msg), line));
  return out;
}

// Keeps two results apart: None when there is no diagnostics value at all, and an empty list when
// there is one with no entries.
py::object optional_diagnostics(const std::optional<editor::Diagnostics>& ds) {
  return ds ? py::object(diagnostics(*ds)) : py::object(py::none());
}

// A touched map (path -> text at first touch or None), in its own order.
editor::Touched touched_entries(const py::dict& touched) {
  editor::Touched out;
  for (auto item : touched) out.emplace_back(path_text(item.first), optional_text(item.second));
  return out;
}

// Turns a native census into two maps with the same keys, counts and sample. The two native
// sequences are parallel, so entry i of `sample` must belong to entry i of `counts`. key_object
// has to return something hashable, here a str or a tuple of them.
template <class Key, class F>
py::tuple census_object(const editor::Census<Key>& c, F&& key_object) {
  py::dict counts, sample;
  for (size_t i = 0; i < c.counts.size(); ++i) {
    py::object k = key_object(c.counts[i].first);
    counts[k] = c.counts[i].second;
    sample[k] = c.sample[i];
  }
  return py::make_tuple(counts, sample);
}

// Gives the pair (args, cwd), the shape context_of reads back when the caller hands it to
// _compile_errors, or None when no context was found.
py::object context_object(const std::optional<editor::BuildContext>& ctx) {
  if (!ctx) return py::none();
  py::list args;
  for (const std::string& a : ctx->args) args.append(host_text(a));
  return py::make_tuple(args, host_text(ctx->cwd));
}

editor::BuildContext context_of(py::handle ctx) {
  // reinterpret_borrow wraps the object without converting it, so ctx has to be a tuple already;
  // its first item may be any iterable, because py::list converts that one.
  py::tuple t = py::reinterpret_borrow<py::tuple>(ctx);
  editor::BuildContext out;
  for (py::handle a : py::list(t[0])) out.args.push_back(native_text(a));
  out.cwd = path_text(t[1]);
  return out;
}

// The parts of an enriched map the graph delta reads: edges and defs as they are, the
// symbol ids without their metadata.
Value delta_input(const py::dict& enriched) {
  // Copies what is needed into native values, so the diff can run without the interpreter lock. A
  // key absent from the map stays absent here, and each symbol id gets a null value because only
  // the ids count.
  Value out = Value::new_dict();
  if (enriched.contains("edges"))
    out.as_dict().set("edges", core::from_python_clamped(enriched["edges"]));
  if (enriched.contains("defs"))
    out.as_dict().set("defs", core::from_python_clamped(enriched["defs"]));
  if (enriched.contains("symbols")) {
    Value ids = Value::new_dict();
    for (auto item : py::dict(enriched["symbols"]))
      ids.as_dict().set(native_text(item.first), Value());
    out.as_dict().set("symbols", ids);
  }
  return out;
}

// The snapshot stack as the host holds it: a list of snapshot maps, newest last.
class HostStack : public editor::SnapshotStack {
 public:
  // The member is a new reference to the caller's own list, not a copy of it, so each pop shortens
  // the list the caller holds.
  explicit HostStack(py::list list) : list_(std::move(list)) {}
  size_t size() const override { return list_.size(); }
  // list.pop() raises IndexError on an empty list, so size() has to be checked first. The popped
  // map is kept in last_ for raw(). An entry that is not a dict, or lacks a key, leaves the
  // matching field empty.
  editor::SnapshotFiles pop() override {
    last_ = list_.attr("pop")();
    editor::SnapshotFiles f;
    if (py::isinstance<py::dict>(last_)) {
      py::dict d(last_);
      if (d.contains("path")) f.path = optional_path(d["path"]);
      if (d.contains("text_before")) f.text_before = optional_text(d["text_before"]);
    }
    return f;
  }
  // The `raw` object of the most recently popped snapshot: after three pops, that of the third
  // newest. None before the first pop or when the map has no such key.
  py::object raw() const {
    if (py::isinstance<py::dict>(last_) && py::dict(last_).contains("raw"))
      return py::dict(last_)["raw"];
    return py::none();
  }

 private:
  py::list list_;
  py::object last_ = py::none();
};

py::object compiled(py::module_& re, std::string_view pattern, bool multiline = false) {
  py::str p = host_text(std::string(pattern));
  return multiline ? re.attr("compile")(p, re.attr("MULTILINE")) : re.attr("compile")(p);
}

// The two fields of a compiler row that a compile reads: the language-standard flag (a
// text or None) and the error pattern (a compiled pattern or its text), which must name
// the groups `line` and `msg`.
struct CompileSettings {
  std::optional<std::string> std_flag;
  core::Regex diag;
};

// Checks a caller's row and copies it into native values while the interpreter lock is held, so
// the compile itself can run without it. Wrong types raise TypeError, missing keys KeyError, and a
// pattern that does not compile or lacks a group ValueError.
CompileSettings compile_settings(py::handle cfg) {
  if (!py::isinstance<py::dict>(cfg))
    throw py::type_error("cfg must be a compiler row: a map with 'std' and 'diag'");
  py::dict row = py::reinterpret_borrow<py::dict>(cfg);
  if (!row.contains("std") || !row.contains("diag"))
    throw py::key_error("the compiler row needs the keys 'std' and 'diag'");
  std::optional<std::string> std_flag;
  py::object flag = row["std"];
  if (!flag.is_none()) {
    if (!py::isinstance<py::str>(flag)) throw py::type_error("the row's 'std' must be a str or None");
    std_flag = native_text(flag);
  }
  py::object diag = row["diag"];
  std::string pattern;
  // A pattern given as plain text keeps this value; only a compiled pattern brings flags of its
  // own.
  unsigned flags = core::re::NONE;
  if (py::isinstance<py::str>(diag)) {
    pattern = native_text(diag);
  } else if (py::hasattr(diag, "pattern") && py::hasattr(diag, "flags") &&
             py::isinstance<py::str>(diag.attr("pattern"))) {
    pattern = native_text(diag.attr("pattern"));
    py::module_ re = py::module_::import("re");
    const long long given = py::int_(diag.attr("flags")).cast<long long>();
    // Flags are matched by name through the host's `re` module, so the two sides need not use the
    // same bits. For re.compile(p, re.I | re.M) the host reports 2 + 8 + 32 = 42; the first two
    // are carried over and the UNICODE bit, 32, is dropped because nothing below asks for it.
    auto has = [&](const char* name) {
      return (given & py::int_(re.attr(name)).cast<long long>()) != 0;
    };
    if (has("IGNORECASE")) flags |= core::re::IGNORECASE;
    if (has("MULTILINE")) flags |= core::re::MULTILINE;
    if (has("DOTALL")) flags |= core::re::DOTALL;
    if (has("VERBOSE")) flags |= core::re::VERBOSE;
    if (has("ASCII")) flags |= core::re::ASCII;
  } else {
    // A compiled bytes pattern ends here too, since its `pattern` attribute is bytes and not str.
    throw py::type_error("the row's 'diag' must be a compiled text pattern or a str");
  }
  try {
    core::Regex compiled(pattern, flags);
    // A negative index means the group does not exist. The error thrown here passes the handler
    // below, which catches RegexError alone.
    if (compiled.group_index("line") < 0 || compiled.group_index("msg") < 0)
      throw py::value_error("the row's 'diag' pattern needs the groups 'line' and 'msg'");
    return {std::move(std_flag), std::move(compiled)};
  } catch (const core::RegexError& e) {
    throw py::value_error(std::string("the row's 'diag' pattern: ") + e.what());
  }
}

}  // namespace

// Bindings that release the interpreter lock work in three steps: convert the arguments while it
// is held, make the native call in a scope that releases it, and build host objects only after
// that scope has ended. No Python object may be touched while `unlocked` exists, except by hooks
// that take the lock themselves.
PYBIND11_MODULE(editor, m) {
  m.doc() =
      "File editor: root-confined targets, block edits, file creation and deletion, parse and "
      "compiler checks as deltas, graph deltas, the snapshot stack and the rollback ledger.";
  // The project state directory belongs to the outside `memory` module: no editor without it.
  py::module_::import("memory");
  editor::register_error_translators();

  // ---- target resolution ----
  m.def(
      "_within_root",
      [](py::handle root, py::handle path) {
        std::string r = path_text(root), p = path_text(path);
        // No inner scope is needed here: the lambda returns a plain bool, and pybind11 turns it
        // into a Python object after the guard is gone and the lock is held again.
        py::gil_scoped_release unlocked;
        return editor::within_root(r, p);
      },
      py::arg("root"), py::arg("path"));
  m.def(
      "resolve_target",
      [](py::handle root, py::handle path_str, py::iterable known) {
        // The iterable may be a generator that runs Python code, so it is drained before the lock
        // is released.
        std::vector<std::string> paths;
        for (py::handle k : known) paths.push_back(native_text(k));
        std::string r = path_text(root), p = native_text(path_str);
        // Declared outside the inner scope so that the result outlives the guard and can be
        // converted once the lock is back. The bindings below repeat this pattern.
        Value out;
        {
          py::gil_scoped_release unlocked;
          out = editor::resolve_target(r, p, paths);
        }
        return core::to_python(out);
      },
      py::arg("root"), py::arg("path_str"), py::arg("known_paths"));

  // ---- writing ----
  m.def(
      "apply_block",
      [](py::handle root, py::handle abs_path, py::handle start_line, py::handle end_line,
         py::handle content, py::handle mode, py::handle anchor) {
        std::string r = path_text(root), p = path_text(abs_path), c = native_text(content),
                    md = native_text(mode);
        // None means that no line was given and stays distinct from 0. Values past 64 bits arrive
        // clamped, so they reach the native range checks instead of failing here.
        std::optional<int64_t> s = optional_int(start_line, "start_line"),
                               e = optional_int(end_line, "end_line");
        std::optional<std::string> a = optional_text(anchor);
        Value out;
        {
          py::gil_scoped_release unlocked;
          // The native code may call back into Python through the host hooks, which retake the
          // lock for as long as they need it.
          out = editor::apply_block(host(), r, p, s, e, c, md, a);
        }
        return core::to_python(out);
      },
      py::arg("root"), py::arg("abs_path"), py::arg("start_line"), py::arg("end_line"),
      py::arg("content"), py::arg("mode") = "replace", py::arg("anchor") = py::none());
  m.def(
      "create_file",
      [](py::handle root, py::handle abs_path, py::handle content) {
        std::string r = path_text(root), p = path_text(abs_path), c = native_text(content);
        Value out;
        {
          py::gil_scoped_release unlocked;
          out = editor::create_file(host(), r, p, c);
        }
        return core::to_python(out);
      },
      py::arg("root"), py::arg("abs_path"), py::arg("content"));
  m.def(
      "delete_file",
      [](py::handle root, py::handle abs_path) {
        std::string r = path_text(root), p = path_text(abs_path);
        Value out;
        {
          py::gil_scoped_release unlocked;
          out = editor::delete_file(r, p);
        }
        return core::to_python(out);
      },
      py::arg("root"), py::arg("abs_path"));

  // ---- snapshots and rollback ----
  m.def(
      "take_snapshot",
      [](py::object raw_data, py::handle abs_path, py::handle root_in) {
        std::optional<std::string> p = optional_path(abs_path);
        std::optional<std::string> root = optional_path(root_in);
        Value snap;
        {
          py::gil_scoped_release unlocked;
          // An empty Value stands in for raw_data, so the artifact is never converted to native
          // form. The host object is put into the finished map below, and rollback_steps later
          // hands that same object back.
          snap = editor::take_snapshot(Value(), p, root);
        }
        py::dict out = core::to_python(snap);
        out["raw"] = raw_data;  // the artifact itself, never a copy
        return out;
      },
      py::arg("raw_data"), py::arg("abs_path"), py::kw_only(), py::arg("root") = py::none());
  m.def(
      "rollback_steps",
      [](py::list snapshots, py::handle steps_in, py::handle root_in) {
        const int64_t steps = clamped_int(steps_in, "steps");
        const std::optional<std::string> root = optional_path(root_in);
        HostStack stack(snapshots);
        // The interpreter lock stays held for the whole call, because every pop of HostStack works
        // on the caller's Python list.
        editor::RollbackOutcome outcome = editor::rollback_steps(stack, steps, root);
        py::list restored;
        for (const std::string& r : outcome.restored) restored.append(host_text(r));
        py::dict out;
        // An error is returned in the map, not raised. `restored` goes with it only when the
        // rollback stopped midway, so its presence tells the caller that some work was already
        // done; `raw` is left out in both error cases.
        if (outcome.error) {
          out["error"] = host_text(*outcome.error);
          if (outcome.stopped_midway) out["restored"] = restored;
          return out;
        }
        out["restored"] = restored;
        out["raw"] = stack.raw();
        return out;
      },
      py::arg("snapshots"), py::arg("steps"), py::kw_only(), py::arg("root") = py::none());

  // ---- ledger ----
  m.attr("LEDGER_NAME") = host_text(std::string(editor::LEDGER_NAME));
  m.def(
      "ledger_load",
      [](py::handle root) {
        std::string r = path_text(root);
        Value steps;
        {
          py::gil_scoped_release unlocked;
          steps = editor::ledger_load(r);
        }
        return core::to_python(steps);
      },
      py::arg("root"));
  m.def(
      "ledger_append",
      [](py::handle root, py::dict entry) {
        std::string r = path_text(root);
        Value e = core::from_python_clamped(entry);
        // Any wait for the ledger directory's lock happens from here on, so other Python threads
        // can keep running meanwhile. The entry is already a native copy and cannot change under
        // the call.
        py::gil_scoped_release unlocked;
        return editor::ledger_append(host(), r, e);
      },
      py::arg("root"), py::arg("entry"));
  m.def(
      "ledger_mark_rolled_back",
      [](py::handle root, py::handle count_in) {
        // A count clamped to INT64_MAX marks every step that can be marked, and a negative one
        // marks none.
        const int64_t count = clamped_int(count_in, "count");
        std::string r = path_text(root);
        py::gil_scoped_release unlocked;
        editor::ledger_mark_rolled_back(host(), r, count);
      },
      py::arg("root"), py::arg("count"));

  // ---- parse check ----
  py::dict kind_lang, ext_lang;
  // These become separate Python dicts, so changing them from Python leaves the native tables as
  // they are.
  for (const auto& [k, v] : editor::WEB_KIND_LANG)
    kind_lang[host_text(std::string(k))] = host_text(std::string(v));
  for (const auto& [k, v] : editor::WEB_EXT_LANG)
    ext_lang[host_text(std::string(k))] = host_text(std::string(v));
  m.attr("_WEB_KIND_LANG") = kind_lang;
  m.attr("_WEB_EXT_LANG") = ext_lang;
  m.def(
      "_native_language",
      [](py::handle ext) {
        py::module_::import("languages");  // the language table, loaded on first use
        return optional_str(editor::native_language(native_text(ext)));
      },
      py::arg("ext"));
  m.def(
      "syntax_check",
      [](py::handle abs_path, py::handle before_text) {
        std::string p = path_text(abs_path);
        std::optional<std::string> before = optional_text(before_text);
        // An import needs the interpreter lock, so the language table is loaded before the release
        // below.
        py::module_::import("languages");
        std::optional<std::string> result;
        {
          py::gil_scoped_release unlocked;
          result = editor::syntax_check(host(), p, before);
        }
        return optional_str(result);
      },
      py::arg("abs_path"), py::arg("before_text") = py::none());
  m.def(
      "_treesitter_error",
      [](const std::string& language, py::handle text) -> py::object {
        std::string t = native_text(text);
        std::optional<std::pair<long, std::string>> err;
        {
          py::gil_scoped_release unlocked;
          err = editor::treesitter_error(language, t);
        }
        // None means no error was found; otherwise the result is a (line, message) tuple.
        if (!err) return py::none();
        return py::make_tuple(err->first, host_text(err->second));
      },
      py::arg("language"), py::arg("text"));
  m.def(
      "_treesitter_error_counts",
      [](const std::string& language, py::handle text) {
        std::string t = native_text(text);
        editor::Census<std::string> c;
        {
          py::gil_scoped_release unlocked;
          c = editor::treesitter_error_counts(language, t);
        }
        return census_object(c, [](const std::string& k) { return py::object(host_text(k)); });
      },
      py::arg("language"), py::arg("text"));
  m.def(
      "_web_error_counts",
      [](py::handle text) {
        std::string t = native_text(text);
        editor::Census<editor::WebKey> c;
        {
          py::gil_scoped_release unlocked;
          c = editor::web_error_counts(t);
        }
        // Web errors are keyed by a pair of texts, which becomes a tuple because a dict key must
        // be hashable.
        return census_object(c, [](const editor::WebKey& k) {
          return py::object(py::make_tuple(host_text(k.first), host_text(k.second)));
        });
      },
      py::arg("text"));
  // Both walks read attributes of Python node objects, so they are bound directly and keep the
  // interpreter lock. The second returns nothing and fills the caller's `out` list.
  m.def("_first_error_node", &editor::first_error_node_py, py::arg("node"));
  m.def("_all_error_nodes", &editor::all_error_nodes_py, py::arg("node"), py::arg("out"));

  // ---- compiler check ----
  py::module_ re = py::module_::import("re");
  m.attr("_GCC_DIAG") = compiled(re, editor::GCC_DIAG_PATTERN);
  m.attr("_JAVAC_DIAG") = compiled(re, editor::JAVAC_DIAG_PATTERN);
  // Compiled with MULTILINE, so ^ and $ match at each line of a source text and not just at its
  // ends.
  m.attr("_PKG_RE") = compiled(re, editor::PKG_RE_PATTERN, true);
  py::set src_ext;
  for (std::string_view e : editor::CPP_SRC_EXT) src_ext.add(host_text(std::string(e)));
  m.attr("_CPP_SRC_EXT") = src_ext;
  m.def(
      "_find_exe",
      [](std::vector<std::string> names) {
        // The views point into the strings of `names`, which must stay alive and unchanged until
        // find_exe has returned.
        std::vector<std::string_view> views(names.begin(), names.end());
        return optional_str(editor::find_exe(views));
      },
      py::arg("names"));
  m.def(
      "_repo_root",
      [](py::handle start) {
        std::string s = path_text(start);
        std::string root;
        {
          py::gil_scoped_release unlocked;
          root = editor::repo_root(s);
        }
        // Returned as a pathlib.Path, while the other bindings give paths back as plain text.
        return py::module_::import("pathlib").attr("Path")(host_text(root));
      },
      py::arg("start"));
  // The two context lookups are kept in named lambdas and registered under the names that the
  // compiler table further down fetches from the module. What they return is the `ctx` argument of
  // _compile_errors, but a None has to be dealt with by the caller first.
  auto cpp_context = [](py::handle abs_path) {
    return context_object(editor::cpp_context(path_text(abs_path)));
  };
  auto java_context = [](py::handle abs_path) {
    return context_object(editor::java_context(path_text(abs_path)));
  };
  m.def("_cpp_context", cpp_context, py::arg("abs_path"));
  m.def("_java_context", java_context, py::arg("abs_path"));
  m.def(
      "_compile_errors",
      [](py::handle exe, const std::string& lang, py::handle cfg, py::handle abs_path,
         py::handle ctx) -> py::object {
        // Comes before the row is checked: a language without a compiler row gives None even when
        // cfg is malformed.
        if (!editor::compiler_row(lang)) return py::none();
        // The flag and the error pattern come from the caller's cfg, not from the native row, so
        // an adjusted copy of a _COMPILER_LANGS entry takes effect. `settings` lives outside the
        // unlocked scope because the native call uses its pattern.
        CompileSettings settings = compile_settings(cfg);
        std::string e = path_text(exe), p = path_text(abs_path);
        editor::BuildContext c = context_of(ctx);
        std::optional<editor::Diagnostics> ds;
        {
          py::gil_scoped_release unlocked;
          ds = editor::compile_errors(e, lang, settings.std_flag, settings.diag, p, c);
        }
        return optional_diagnostics(ds);
      },
      py::arg("exe"), py::arg("lang"), py::arg("cfg"), py::arg("abs_path"), py::arg("ctx"));
  py::dict langs;
  // Each native row becomes a dict that compile_settings accepts as cfg. The patterns and context
  // functions are read back as module attributes, so they must be set before this loop runs. The
  // "java" row gets _JAVAC_DIAG and _java_context; any other language gets the GCC pattern and the
  // C++ context.
  for (const editor::CompilerRow& row : editor::compiler_langs()) {
    py::list exe;
    for (std::string_view e : row.exe) exe.append(host_text(std::string(e)));
    py::dict r;
    r["exe"] = py::tuple(exe);
    r["std"] = optional_str(row.std_flag);
    r["diag"] = m.attr(row.language == "java" ? "_JAVAC_DIAG" : "_GCC_DIAG");
    r["context"] = m.attr(row.language == "java" ? "_java_context" : "_cpp_context");
    r["label"] = host_text(std::string(row.label));
    langs[host_text(std::string(row.language))] = r;
  }
  m.attr("_COMPILER_LANGS") = langs;

  // ---- analyzer and end-of-turn check ----
  py::set error_types;
  // A Python set built from the native list; later changes to it do not reach the native side.
  for (std::string_view t : editor::PYFLAKES_ERROR_TYPES)
    error_types.add(host_text(std::string(t)));
  m.attr("_PYFLAKES_ERROR_TYPES") = error_types;
  m.def(
      "_pyflakes_errors",
      [](py::handle abs_path) {
        std::string p = path_text(abs_path);
        std::optional<editor::Diagnostics> ds;
        {
          py::gil_scoped_release unlocked;
          ds = editor::pyflakes_errors(host(), p);
        }
        return optional_diagnostics(ds);
      },
      py::arg("abs_path"));
  m.def(
      "_semantic_errfn",
      [](py::handle abs_path, const std::string& lang) -> py::object {
        std::optional<editor::Checker> checker;
        std::string p = path_text(abs_path);
        {
          py::gil_scoped_release unlocked;
          checker = editor::semantic_errfn(host(), p, lang);
        }
        if (!checker) return py::none();
        // Copied out of the local checker so that the Python function made below can own it and be
        // called long after this binding has returned.
        editor::ErrorFn fn = checker->errors;
        // Runs later as an ordinary Python call with the lock held, so it converts the path,
        // releases the lock just for the native check and converts the result, as the bindings
        // themselves do.
        py::cpp_function call(
            [fn](py::handle path) {
              std::string q = path_text(path);
              std::optional<editor::Diagnostics> ds;
              {
                py::gil_scoped_release unlocked;
                ds = fn(q);
              }
              return optional_diagnostics(ds);
            },
            py::arg("path"));
        // The pair is (label, function); the function takes a path and returns a list of (message,
        // line) tuples or None.
        return py::make_tuple(host_text(checker->label), call);
      },
      py::arg("abs_path"), py::arg("lang"));
  m.def(
      "_semantic_delta_check",
      [](py::handle abs_path, const std::string& lang, py::handle before_text, py::handle root_in) {
        std::string p = path_text(abs_path);
        const std::optional<std::string> root = optional_path(root_in);
        // `before` is None when there is no earlier text, which is not the same as an empty
        // earlier file. `out` shares the declaration and starts without a value.
        std::optional<std::string> before = optional_text(before_text), out;
        {
          py::gil_scoped_release unlocked;
          out = editor::semantic_delta_check(host(), p, lang, before, root);
        }
        return optional_str(out);
      },
      py::arg("abs_path"), py::arg("lang"), py::arg("before_text"), py::kw_only(),
      py::arg("root") = py::none());
  m.def(
      "commit_time_check",
      [](py::dict touched, py::handle root_in) {
        // The touched map is copied into native entries first, so another thread may change the
        // dict during the unlocked check without affecting it.
        editor::Touched entries = touched_entries(touched);
        const std::optional<std::string> root = optional_path(root_in);
        py::module_::import("languages");
        std::vector<std::string> lines;
        {
          py::gil_scoped_release unlocked;
          lines = editor::commit_time_check(host(), entries, root);
        }
        py::list out;
        for (const std::string& l : lines) out.append(host_text(l));
        return out;
      },
      py::arg("touched"), py::kw_only(), py::arg("root") = py::none());

  // ---- deltas ----
  m.def(
      "static_diff",
      [](py::dict before, py::dict after, py::handle cap_in) {
        const int64_t cap = clamped_int(cap_in, "cap");
        // Both maps are reduced to native copies before the release, so the comparison touches no
        // Python object.
        Value b = delta_input(before), a = delta_input(after);
        Value out;
        {
          py::gil_scoped_release unlocked;
          out = editor::static_diff(b, a, cap);
        }
        return core::to_python(out);
      },
      py::arg("before"), py::arg("after"), py::arg("cap") = editor::STATIC_DIFF_CAP);
  m.def(
      "const_values",
      [](py::dict enriched) {
        // Only `defs` is converted, as the other parts of the map, which can be large, play no
        // part here. Without that key the native call gets an empty map.
        Value d = Value::new_dict();
        if (enriched.contains("defs"))
          d.as_dict().set("defs", core::from_python_clamped(enriched["defs"]));
        return core::to_python(editor::const_values(d));
      },
      py::arg("enriched"));
  // The Python name is a reserved word in C++, hence the different name of the native function.
  m.def(
      "short", [](py::handle id) { return host_text(editor::short_id(native_text(id))); },
      py::arg("id"));
  m.def(
      "session_diff",
      [](py::dict touched) {
        // Entries keep the dict's insertion order, so files reach the native diff in the order
        // they were first added to the map.
        editor::Touched entries = touched_entries(touched);
        std::string out;
        {
          py::gil_scoped_release unlocked;
          out = editor::session_diff(entries);
        }
        return host_text(out);
      },
      py::arg("touched"));
}

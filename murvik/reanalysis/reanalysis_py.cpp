/*
 * Exposes the incremental re-analysis, the saved parse cache and the orientation cache to Python.
 * Arguments and session fields become native values under the interpreter lock, the long work runs
 * with that lock released, and results or errors are turned into Python objects once it is held
 * again. The ParseCache kept on the session is the shared state, guarded by its host_lock. A
 * thread holding host_lock may ask for the interpreter lock, so code here must release the
 * interpreter lock before it waits for host_lock.
 */
#include "murvik/reanalysis/reanalysis_py.h"

#include <chrono>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>

#include "core/pyconv.h"
#include "murvik/index/index_py.h"
#include "murvik/index/sources.h"
#include "murvik/reanalysis/host_error.h"
#include "murvik/reanalysis/orientation.h"
#include "murvik/reanalysis/cache_prefetch.h"
#include "murvik/reanalysis/checkpoint.h"
#include "murvik/reanalysis/persist.h"
#include "murvik/reanalysis/reanalyze.h"
#include "murvik/reanalysis/signature.h"
#include "strelka2/resolve/record_access.h"

namespace py = pybind11;

namespace murvik {

namespace {

using core::Value;

// Every session field is read through here, so that any object with the fields serves
// (absent reads as None).
py::object session_field(py::handle session, const char* name) {
  return py::getattr(session, name, py::none());
}

// Accepts a str or anything os.fspath turns into one, such as a pathlib.Path. A path object that
// yields bytes is refused with a TypeError, and None gets a message naming the argument through
// `what`.
std::string text_arg(py::handle h, const char* what) {
  py::object s = py::reinterpret_borrow<py::object>(h);
  if (!PyUnicode_Check(h.ptr())) {
    if (h.is_none()) throw py::type_error(std::string(what) + " must be a path, not None");
    s = py::module_::import("os").attr("fspath")(h);
    if (!PyUnicode_Check(s.ptr())) throw py::type_error(std::string(what) + " must be a str path");
  }
  return core::from_python(s).as_str();
}

// Turns a native failure into the Python exception a caller would expect. It must run with the
// interpreter lock held; an exception of a type not caught here passes on unchanged.
[[noreturn]] void raise_host(std::exception_ptr e) {
  try {
    std::rethrow_exception(e);
  } catch (const OsError& x) {
    py::object exc =
        py::module_::import("builtins")
            .attr("OSError")(x.err(), std::strerror(x.err()), core::to_python(Value(x.path())));
    // Calling OSError with an errno can give a subclass (ENOENT makes a FileNotFoundError), so the
    // raised type is taken from the built object rather than fixed as OSError.
    PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(exc.ptr())), exc.ptr());
    throw py::error_already_set();
  } catch (const strelka2::RecordError& x) {
    if (x.kind() == strelka2::RecordError::Kind::missing_key) throw py::key_error(x.key());
    throw py::type_error(x.what());
  } catch (const std::invalid_argument& x) {
    throw py::value_error(x.what());
  }
}

// None means the session has no cache yet and gives null; an object of another type is a
// TypeError, not a miss. The returned pointer shares ownership, so the cache outlives a session
// attribute replaced meanwhile.
std::shared_ptr<ParseCache> cache_of(py::handle obj) {
  if (obj.is_none()) return nullptr;
  if (!py::isinstance<ParseCache>(obj))
    throw py::type_error("_parse_cache must be a murvik.ParseCache or None");
  return obj.cast<std::shared_ptr<ParseCache>>();
}

// The two inventory fields the re-analysis reads of a prior artifact, from a host object.
Value inventory_fields(py::handle raw) {
  Value out = Value::new_dict();
  // A host object whose raw is missing or not a dict gives an empty dict, so the re-analysis sees
  // a prior artifact with no inventory instead of an error.
  if (!PyDict_Check(raw.ptr())) return out;
  for (const char* key : {"other_files_from_tree", "other_files"}) {
    // The reference is borrowed and null for an absent key, so it is converted at once and never
    // released here.
    PyObject* v = PyDict_GetItemString(raw.ptr(), key);
    if (v) out.as_dict().set(key, core::from_python(v));
  }
  return out;
}

Value prior_artifact(py::handle index) {
  if (index.is_none()) return Value();
  // The native index hands over its own raw value, not a rebuilt one: reindex_after_write compares
  // the live index's raw with it through is(), and a value converted from Python would not pass as
  // the same one.
  if (py::isinstance<PyCodeIndex>(index)) return native_index(index).raw;
  return inventory_fields(py::getattr(index, "raw", py::none()));
}

std::optional<std::string> source_root_of(py::handle index) {
  if (index.is_none()) return std::nullopt;
  if (py::isinstance<PyCodeIndex>(index)) return native_index(index).source_root;
  py::object sr = py::getattr(index, "source_root", py::none());
  if (sr.is_none()) return std::nullopt;
  return text_arg(sr, "source_root");
}

// Runs `f` without the interpreter lock; the cache a run made is on the session afterwards
// whether the run succeeded or not.
template <class F>
auto run_on_session(py::handle session, F&& f) {
  ReanalysisSession s = reanalysis_session_of(session);
  // Held for the whole run: f may put another cache in s.cache, and this reference keeps the mutex
  // locked below alive until it is unlocked.
  const std::shared_ptr<ParseCache> before = s.cache;
  auto store = [&] {
    // Only a cache that the run created, loaded or swapped in is written back; when s.cache is
    // still the one read at the start, the session attribute is left untouched.
    if (s.present && s.cache != before) py::setattr(session, "_parse_cache", py::cast(s.cache));
  };
  try {
    auto result = [&] {
      // Declaration order matters: the interpreter lock goes first and host_lock is taken after
      // it, and on leaving, host_lock is freed before the interpreter lock is asked for again.
      // With no earlier cache there is nothing to lock, since the new one is unknown to other
      // threads until store() runs.
      py::gil_scoped_release unlocked;
      std::unique_lock<std::mutex> hold;
      if (before) hold = std::unique_lock(before->host_lock);
      return f(s);
    }();
    store();
    return result;
  } catch (py::error_already_set&) {
    store();
    throw;
  } catch (...) {
    store();
    // By now unwinding has taken the interpreter lock back, which both store() and the building of
    // a Python exception need.
    raise_host(std::current_exception());
  }
}

// Called from inside a native save that runs without the interpreter lock, so it takes the lock
// itself. An OSError just ends the save; any other Python exception also ends it but is kept in
// `failure`, which the caller must rethrow after the save returns.
bool ensure_tolvar_dir(const std::string& root, std::optional<py::error_already_set>& failure) {
  py::gil_scoped_acquire locked;
  try {
    py::module_::import("memory").attr("ensure_tolvar_dir")(core::to_python(Value(root)));
    return true;
  } catch (py::error_already_set& e) {
    if (!e.matches(PyExc_OSError)) failure.emplace(std::move(e));
    return false;
  }
}

// Seconds since the epoch rather than a steady clock, because the value is stored on the session
// and compared across calls.
double wall_clock() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// The root a session's parse cache is saved under: the edit root where the re-analysis
// loads it from (an editing session), else the live index's source root.
std::optional<std::string> cache_root_of(py::handle session) {
  py::object config = session_field(session, "edit_config");
  if (py::bool_(config) && PyMapping_Check(config.ptr())) {
    py::object root =
        py::reinterpret_steal<py::object>(PyMapping_GetItemString(config.ptr(), "root"));
    // A config without a "root" key leaves a KeyError pending; it is cleared so that the index's
    // source root can be tried. A root of None falls through in the same way.
    if (!root) PyErr_Clear();
    if (root && !root.is_none()) return text_arg(root, "edit_config['root']");
  }
  return source_root_of(session_field(session, "index"));
}

// Does nothing when the session has no cache or no root can be found. Both are read before the
// interpreter lock is released, as they come from Python objects.
void save_session_cache(py::handle session) {
  std::shared_ptr<ParseCache> cache = cache_of(session_field(session, "_parse_cache"));
  std::optional<std::string> root = cache_root_of(session);
  if (!cache || !root) return;
  std::optional<py::error_already_set> failure;
  {
    py::gil_scoped_release unlocked;
    // Held across packing and writing, so a re-analysis on another thread cannot change the cache
    // while it is being saved.
    std::lock_guard hold(cache->host_lock);
    save_incremental_cache(
        *cache, *root, [&](const std::string& r) { return ensure_tolvar_dir(r, failure); },
        host_stderr_line);
  }
  // Thrown only here, where the interpreter lock is held again and host_lock has been freed.
  if (failure) throw std::move(*failure);
}

// The kickoff text the orientation cache is keyed on: the module's CHAT_KICKOFF as it is
// now; none while the module has no such text.
std::optional<std::string> current_kickoff() {
  py::object v = py::getattr(py::module_::import("murvik"), "CHAT_KICKOFF", py::none());
  if (!PyUnicode_Check(v.ptr())) return std::nullopt;
  return core::from_python(v).as_str();
}

// Runs `f` (which needs the interpreter lock) while holding the cache's host lock, taken
// with the interpreter lock released.
template <class F>
auto with_cache_lock(ParseCache& c, F&& f) {
  // The lock is created unlocked so that it can be taken inside the inner block and still be held
  // while f runs. Waiting for it with the interpreter lock held could deadlock: a run that owns
  // host_lock needs the interpreter lock to print a diagnostic.
  std::unique_lock<std::mutex> hold(c.host_lock, std::defer_lock);
  {
    py::gil_scoped_release unlocked;
    hold.lock();
  }
  return f();
}

py::object stat_map(const core::Dict& sig) {
  py::dict out;
  for (const auto& [k, v] : sig) out[core::to_python(Value(k))] = core::to_python(v);
  return out;
}

py::object cache_field(const ParseCache& c, const std::string& key) {
  if (key == "results") return core::to_python(Value::new_dict(c.results));
  if (key == "sig") return stat_map(c.sig);
  if (key == "unindexed") return core::to_python(Value::new_dict(c.unindexed));
  // Packs the whole cache to take out one field, so this read costs as much as a full pack.
  // Without a v2 state the key counts as absent and ends in the KeyError below.
  if (key == "v2state" && c.v2state)
    return core::to_python(*pack_incremental_cache(c).get("v2state"));
  throw py::key_error(key);
}

// Must accept the same keys as cache_field: `get` and `keys` rely on it to decide what can be read
// without a KeyError.
bool cache_has(const ParseCache& c, const std::string& key) {
  return key == "results" || key == "sig" || key == "unindexed" ||
         (key == "v2state" && c.v2state.has_value());
}

}  // namespace

// Writes to the host's sys.stderr, where a host that redirects it expects the lines.
void host_stderr_line(std::string_view line) {
  // Native runs call this with the interpreter lock released; taking it is also fine on a thread
  // that already holds it.
  py::gil_scoped_acquire locked;
  try {
    py::object err = py::module_::import("sys").attr("stderr");
    // Python sets sys.stderr to None when the process has no console; the throw leads to the
    // fallback below, so a failed write does not fail the run that reported it.
    if (err.is_none()) throw std::runtime_error("no sys.stderr");
    err.attr("write")(py::str(std::string(line) + "\n"));
    err.attr("flush")();
  } catch (...) {
    PyErr_Clear();
    write_stderr_line(line);
  }
}

// Takes a snapshot, so the interpreter lock must be held. For None, `present` stays false and the
// run works on a temporary cache that is stored nowhere. A later change of s.cache reaches the
// Python session only through run_on_session's store step.
ReanalysisSession reanalysis_session_of(py::handle session) {
  ReanalysisSession s;
  if (session.is_none()) return s;
  s.present = true;
  s.cache = cache_of(session_field(session, "_parse_cache"));
  s.editing = py::bool_(session_field(session, "edit_config"));
  s.prior_artifact = prior_artifact(session_field(session, "index"));
  return s;
}

void bind_reanalysis(py::module_& m) {
  // The shared_ptr holder lets Python handles and native runs own the same cache. No constructor
  // is bound, so Python gets a handle from a run, a load or an unpack.
  py::class_<ParseCache, std::shared_ptr<ParseCache>>(
      m, "ParseCache",
      "A session's parse cache, held natively. Reading a field converts it whole: "
      "results, sig, unindexed, and v2state in its saved form.")
      .def(
          "__getitem__",
          [](ParseCache& c, const std::string& key) {
            return with_cache_lock(c, [&] { return cache_field(c, key); });
          },
          py::arg("key"))
      .def(
          "__contains__",
          [](ParseCache& c, const std::string& key) {
            return with_cache_lock(c, [&] { return cache_has(c, key); });
          },
          py::arg("key"))
      .def(
          "get",
          [](ParseCache& c, const std::string& key, py::object fallback) {
            // The test and the read happen under one hold of the lock, so v2state cannot vanish
            // between them.
            return with_cache_lock(
                c, [&] { return cache_has(c, key) ? cache_field(c, key) : fallback; });
          },
          py::arg("key"), py::arg("default") = py::none())
      .def("keys", [](ParseCache& c) {
        return with_cache_lock(c, [&] {
          py::list out;
          for (const char* k : {"results", "sig", "unindexed", "v2state"})
            if (cache_has(c, k)) out.append(k);
          return out;
        });
      });

  // A copy for Python to read; changing this set does not alter the native list.
  py::set skip;
  for (const std::string& n : live_scan_skip_dirs()) skip.add(py::str(n));
  m.attr("_LIVE_SCAN_SKIP_DIRS") = skip;
  m.attr("INCREMENTAL_CACHE_NAME") = py::str(std::string(INCREMENTAL_CACHE_NAME));
  m.attr("INCREMENTAL_CACHE_VERSION") = INCREMENTAL_CACHE_VERSION;
  m.attr("INCREMENTAL_CACHE_SAVE_INTERVAL_S") = INCREMENTAL_CACHE_SAVE_INTERVAL_S;
  m.attr("ORIENTATION_CACHE_NAME") = py::str(std::string(ORIENTATION_CACHE_NAME));

  m.def(
      "_incremental_analyze",
      [](py::handle session, py::handle root) {
        const std::string r = text_arg(root, "root");
        Value a = run_on_session(session, [&](ReanalysisSession& s) {
          return incremental_analyze(s, r, host_stderr_line);
        });
        return core::to_python(a);
      },
      py::arg("session"), py::arg("root"));
  m.def(
      "_incremental_analyze_v2",
      [](py::handle session, py::handle root) {
        const std::string r = text_arg(root, "root");
        // Runs the v2 path alone: a failure reaches the caller as an exception, without the
        // fallback to v1 that _incremental_analyze has.
        return core::to_python(run_on_session(
            session, [&](ReanalysisSession& s) { return incremental_analyze_v2(s, r); }));
      },
      py::arg("session"), py::arg("root"));
  m.def(
      "_incremental_analyze_v1",
      [](py::handle session, py::handle root) {
        const std::string r = text_arg(root, "root");
        // Runs the v1 path alone, which starts from an empty cache when the session has none and
        // does not read the saved one.
        return core::to_python(run_on_session(
            session, [&](ReanalysisSession& s) { return incremental_analyze_v1(s, r); }));
      },
      py::arg("session"), py::arg("root"));
  m.def(
      "_reindex_after_write",
      [](py::handle session, py::handle index, py::handle root) {
        const std::string r = text_arg(root, "root");
        // The source root comes from the index argument, whereas the prior artifact is read from
        // the session's own index.
        const std::optional<std::string> source_root = source_root_of(index);
        // The result may be the live index itself, when the walk finds that neither the core
        // inputs nor the inventory moved.
        std::shared_ptr<CodeIndex> fresh = run_on_session(session, [&](ReanalysisSession& s) {
          return reindex_after_write(s, source_root, r, host_stderr_line);
        });
        // The new index's first markup query then reanalyses only the files that changed.
        if (py::isinstance<PyCodeIndex>(index)) carry_web_records(native_index(index), *fresh);
        py::object obj = wrap_index(std::move(fresh));
        // Set last, so a failure in any earlier step leaves the session with its old index.
        if (!session.is_none()) py::setattr(session, "index", obj);
        return obj;
      },
      py::arg("session"), py::arg("index"), py::arg("root"));

  m.def(
      "_project_signature",
      [](py::handle root) -> py::object {
        const std::string r = text_arg(root, "root");
        std::optional<std::string> sig;
        {
          py::gil_scoped_release unlocked;
          sig = project_signature(r);
        }
        return sig ? py::object(py::str(*sig)) : py::object(py::none());
      },
      py::arg("root"));
  m.def(
      "_signatures_moved",
      [](py::handle session, py::handle root) {
        const std::string r = text_arg(root, "root");
        std::shared_ptr<ParseCache> cache = cache_of(session_field(session, "_parse_cache"));
        py::gil_scoped_release unlocked;
        std::unique_lock<std::mutex> hold;
        // Taken after the interpreter lock is released, in the order run_on_session uses. Without
        // a cache there is no lock to take and signatures_moved gets a null pointer.
        if (cache) hold = std::unique_lock(cache->host_lock);
        return signatures_moved(cache.get(), r);
      },
      py::arg("session"), py::arg("root"));

  m.def(
      "_incremental_cache_path",
      [](py::handle root) { return py::str(incremental_cache_path(text_arg(root, "root"))); },
      py::arg("root"));
  m.def(
      "_pack_incremental_cache",
      [](ParseCache& cache) {
        return with_cache_lock(cache,
                               [&] { return core::to_python(pack_incremental_cache(cache)); });
      },
      py::arg("cache"));
  m.def(
      "_unpack_incremental_cache",
      [](py::handle packed) -> py::object {
        std::shared_ptr<ParseCache> c = unpack_incremental_cache(core::from_python(packed));
        return c ? py::cast(c) : py::object(py::none());
      },
      py::arg("packed"));
  m.def(
      "load_incremental_cache",
      [](py::handle root) -> py::object {
        const std::string r = text_arg(root, "root");
        std::shared_ptr<ParseCache> c;
        {
          py::gil_scoped_release unlocked;
          c = load_incremental_cache(r);
        }
        return c ? py::cast(c) : py::object(py::none());
      },
      py::arg("root"));
  m.def("save_incremental_cache", &save_session_cache, py::arg("session"));
  m.def("_wait_for_checkpoints", [] {
    // Other Python threads can run during the wait, including background work that needs the
    // interpreter lock to finish.
    py::gil_scoped_release unlocked;
    wait_for_checkpoints();
  });
  m.def("_wait_for_cache_prefetches", [] {
    py::gil_scoped_release unlocked;
    wait_for_cache_prefetches();
  });
  m.def(
      "_maybe_save_incremental_cache",
      [](py::handle session) {
        if (!py::bool_(session_field(session, "edit_config"))) return;
        const double now = wall_clock();
        py::object last = session_field(session, "_last_cache_save");
        // A session never saved counts from 0, so its first save is due at once. With a last save
        // at 1000, a call at 1899 is too early and one at 1900 saves.
        const double since = last.is_none() ? 0.0 : py::float_(last).cast<double>();
        if (!incremental_cache_save_due(since, now)) return;
        // Recorded before the save, so a save that fails or writes nothing is not tried again on
        // the next call but only after another full interval.
        py::setattr(session, "_last_cache_save", py::float_(now));
        save_session_cache(session);
      },
      py::arg("session"));

  m.def(
      "_orientation_cache_path",
      [](py::handle root) { return py::str(orientation_cache_path(text_arg(root, "root"))); },
      py::arg("root"));
  m.def(
      "_load_orientation_cache",
      [](py::handle root, std::string_view model, std::string_view sig) -> py::object {
        const std::string r = text_arg(root, "root");
        const std::optional<std::string> kickoff = current_kickoff();
        // Without a kickoff text there is no key to look up, so the answer is a miss.
        if (!kickoff) return py::none();
        std::optional<Value> answer;
        {
          py::gil_scoped_release unlocked;
          // `model` and `sig` are views into the caller's Python strings, which the call's
          // arguments keep alive while the interpreter lock is released.
          answer = load_orientation_cache(r, model, sig, *kickoff);
        }
        return answer ? core::to_python(*answer) : py::object(py::none());
      },
      py::arg("root"), py::arg("model"), py::arg("sig"));
  m.def(
      "_save_orientation_cache",
      [](py::handle root, std::string_view model, std::string_view sig, std::string_view answer,
         py::handle selection) {
        const std::string r = text_arg(root, "root");
        const std::optional<std::string> kickoff = current_kickoff();
        if (!kickoff) return;
        // Converted while the interpreter lock is still held; the save below works only on native
        // values.
        const Value sel = core::from_python(selection);
        std::optional<py::error_already_set> failure;
        {
          py::gil_scoped_release unlocked;
          save_orientation_cache(
              r, model, sig, answer, sel, *kickoff,
              [&](const std::string& d) { return ensure_tolvar_dir(d, failure); },
              host_stderr_line);
        }
        // An exception other than OSError from creating the state directory surfaces here, once
        // the interpreter lock is back, as in save_session_cache.
        if (failure) throw std::move(*failure);
      },
      py::arg("root"), py::arg("model"), py::arg("sig"), py::arg("answer"), py::arg("selection"));
}

}  // namespace murvik

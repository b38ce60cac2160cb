// The tools meet host objects only here: the caller's input map (normalised in place),
// the session (read through getattr with defaults, so any object with the fields serves),
// and the answers of memory, tracer, toon and the session, which pass on unchanged.
#include "murvik/tools/tools_py.h"

#include <cstdlib>
#include <shared_mutex>
#include <string>

#include "core/json.h"
#include "core/pyconv.h"
#include "editor/errors.h"
#include "editor/host_py.h"
#include "murvik/index/index_py.h"
#include "murvik/reanalysis/reanalysis_py.h"
#include "murvik/tools/activity.h"
#include "murvik/tools/catalogue.h"
#include "murvik/tools/dispatch.h"
#include "murvik/tools/edit_tools.h"
#include "murvik/tools/progress.h"
#include "murvik/tools/serialize.h"
#include "murvik/tools/session_tools.h"
#include "murvik/tools/syntax_gate.h"
#include "murvik/tools/tool_input.h"
#include "murvik/tools/trace.h"

namespace py = pybind11;

namespace murvik {

namespace {

using tools::HostError;
using tools::HostInterrupt;
using tools::ToolResult;
using core::Value;

// The length is passed along because a string_view need not end in a zero byte.
py::str to_str(std::string_view s) { return py::str(s.data(), s.size()); }

// Runs `f` with the interpreter lock; a host error becomes HostError, an interrupt or
// exit request HostInterrupt.
template <class F>
auto with_host(F f) {
  // The acquire may nest, so `f` can call other functions that take the lock themselves, as
  // host_editor_failure does through its hooks.
  py::gil_scoped_acquire gil;
  try {
    return f();
  } catch (py::error_already_set& e) {
    // KeyboardInterrupt and SystemExit derive from BaseException but not from Exception. They
    // travel as the original exception, not flattened to a name and a text.
    if (!e.matches(PyExc_Exception)) throw HostInterrupt{std::current_exception()};
    // HostError holds plain strings, so name and message are read here, while the lock is held.
    // The last argument marks OSError and its subclasses, which a name such as FileNotFoundError
    // does not tell by itself.
    std::string type = py::str(e.type().attr("__name__")).cast<std::string>();
    std::string text = py::str(e.value()).cast<std::string>();
    throw HostError(type, text, e.matches(PyExc_OSError));
  } catch (const py::type_error& e) {
    // pybind11 throws these two as C++ exceptions with no Python error behind them, so the handler
    // above does not catch them.
    throw HostError("TypeError", e.what());
  } catch (const py::value_error& e) {
    throw HostError("ValueError", e.what());
  }
}

// A Python answer carried through native code by reference. host_result wraps it and
// result_to_host hands the same object back, so it reaches the caller without conversion; the
// overrides let native code look into it on the way.
class PyHostObject : public tools::HostObject {
 public:
  explicit PyHostObject(py::object obj) : obj_(std::move(obj)) {}
  ~PyHostObject() override {
    // The last owner may let go on a thread that does not hold the interpreter lock. The reference
    // is dropped here under the lock, so the member's own destructor, which runs after the lock is
    // released, has nothing left to release.
    py::gil_scoped_acquire gil;
    obj_ = py::object();
  }
  const py::object& object() const { return obj_; }
  std::optional<Value> json_form() const override {
    py::gil_scoped_acquire gil;
    try {
      // An object that cannot be converted gives nullopt and no error, so the caller can fall back
      // to another form such as text_form. An interrupt still gets out.
      return core::from_python(obj_);
    } catch (py::error_already_set& e) {
      if (!e.matches(PyExc_Exception)) throw HostInterrupt{std::current_exception()};
      return std::nullopt;
    } catch (const std::exception&) {
      return std::nullopt;
    }
  }
  std::string text_form() const override {
    return with_host([&] { return py::str(obj_).cast<std::string>(); });
  }
  bool is_error_map() const override {
    py::gil_scoped_acquire gil;
    // The presence of the key decides; the value under "error" is not looked at, so {"error":
    // None} counts as an error map too.
    return PyDict_Check(obj_.ptr()) && PyDict_Contains(obj_.ptr(), to_str("error").ptr()) == 1;
  }

 private:
  py::object obj_;
};

ToolResult host_result(py::object obj) {
  return ToolResult(std::make_shared<const PyHostObject>(std::move(obj)));
}

py::object result_to_host(const ToolResult& r) {
  // The cast is unchecked: it needs `r.host` to be a PyHostObject, which is what host_result puts
  // there. A result without a host object is converted from its native value.
  if (r.host) return static_cast<const PyHostObject&>(*r.host).object();
  return core::to_python(r.value);
}

int64_t int_or(py::handle v, int64_t fallback) {
  // Python's bool is a subclass of int, so PyLong_Check alone would read True as 1. Here a boolean
  // gives the fallback, as a text or None does.
  if (PyBool_Check(v.ptr()) || !PyLong_Check(v.ptr())) {
    if (PyFloat_Check(v.ptr())) return static_cast<int64_t>(PyFloat_AS_DOUBLE(v.ptr()));
    return fallback;
  }
  long long n = PyLong_AsLongLong(v.ptr());
  // -1 is also a proper value, so a pending error is what tells an overflow apart. It has to be
  // cleared, or it would surface in some later, unrelated Python call.
  if (n == -1 && PyErr_Occurred()) {
    PyErr_Clear();
    return fallback;
  }
  return n;
}

// The artifact a snapshot holds, kept native on the host's snapshot list: by handle, so
// pushing and popping never copies or converts it.
struct HeldArtifact {
  Value raw;
};

// A snapshot of the host's list as a native map; an artifact the host put there itself is
// converted.
Value snapshot_from_host(py::handle item) {
  // An entry that is not a dict is converted whole, so the result need not be a map.
  if (!PyDict_Check(item.ptr())) return core::from_python(item);
  Value out = Value::new_dict();
  for (auto [k, v] : py::reinterpret_borrow<py::dict>(item)) {
    // Keys become text through str(), so a host key 1 is stored as "1".
    std::string key = py::str(k).cast<std::string>();
    // Both conditions count: a held artifact is unwrapped under "raw" alone, and a "raw" of some
    // other type goes through the ordinary conversion.
    if (key == "raw" && py::isinstance<HeldArtifact>(v)) {
      out.as_dict().set(key, v.cast<HeldArtifact&>().raw);
    } else {
      out.as_dict().set(key, core::from_python(v));
    }
  }
  return out;
}

// The counterpart of snapshot_from_host: "raw" goes into a handle and the other entries become
// Python objects. The snapshot has to be a map, since it is read with as_dict.
py::dict host_snapshot(const Value& snapshot) {
  py::dict out;
  for (const auto& [k, v] : snapshot.as_dict()) {
    if (k == "raw") {
      // The cast needs HeldArtifact registered with a shared_ptr holder, which bind_tools does.
      out[to_str(k)] = py::cast(std::make_shared<HeldArtifact>(HeldArtifact{v}));
    } else {
      out[to_str(k)] = core::to_python(v);
    }
  }
  return out;
}

// A host list of snapshots (newest last).
class HostSnapshots : public tools::SnapshotStack {
 public:
  explicit HostSnapshots(py::object list) : list_(std::move(list)) {}
  ~HostSnapshots() override {
    // Released under the lock for the same reason as in PyHostObject: the member's destructor runs
    // after the lock is gone.
    py::gil_scoped_acquire gil;
    list_ = py::object();
  }
  size_t size() override {
    return with_host([&] { return static_cast<size_t>(py::len(list_)); });
  }
  void push(Value snapshot) override {
    // Appends to the end, where pop takes from, so the last snapshot pushed is the first one back.
    // The host's list is changed in place.
    with_host([&] { list_.attr("append")(host_snapshot(snapshot)); });
  }
  Value pop() override {
    // Popping an empty list raises IndexError in Python, which with_host passes on as a HostError
    // of that name.
    return with_host([&] { return snapshot_from_host(list_.attr("pop")()); });
  }

 private:
  py::object list_;
};

// Gives the tools their session on top of a Python object. The state stays in that object's
// attributes, so Python code sees a change at once; what this class remembers is the reference and
// the wrapper of the snapshot list. The methods that touch attributes take the interpreter lock
// through with_host, so the tools can call them without holding it.
class PySession : public tools::ToolSession {
 public:
  explicit PySession(py::object s) : s_(std::move(s)) {}
  ~PySession() override {
    py::gil_scoped_acquire gil;
    s_ = py::object();
  }
  Value edit_config() override { return field("edit_config"); }
  Value exec_config() override { return field("exec_config"); }
  bool on_fly_shell() override { return truthy("on_fly_shell", false); }
  Value model_id() override { return field("model_id"); }
  // The object's address serves as the identity. It stays unique while the object lives, and `s_`
  // keeps it alive as long as this adapter exists.
  int64_t identity() override { return reinterpret_cast<intptr_t>(s_.ptr()); }
  int64_t progress() override {
    return with_host([&] { return int_or(py::getattr(s_, "progress", py::int_(0)), 0); });
  }
  void set_progress(int64_t v) override {
    with_host([&] { s_.attr("progress") = py::int_(v); });
  }
  void set_pending_selection(Value ids) override {
    with_host([&] { s_.attr("pending_selection") = core::to_python(ids); });
  }
  void set_plan(Value steps) override {
    with_host([&] { s_.attr("plan") = core::to_python(steps); });
  }
  void add_source_lines_read(int64_t n) override {
    with_host([&] {
      // A counter that is missing or not a number counts as 0: with None stored and n = 40 the
      // attribute becomes 40. Read and write sit in one with_host call, under one hold of the
      // lock.
      int64_t now = int_or(py::getattr(s_, "source_lines_read", py::int_(0)), 0);
      s_.attr("source_lines_read") = py::int_(now + n);
    });
  }
  int64_t next_activity_seq() override {
    return with_host([&] {
      // The new number is stored before it is returned, so a session without the attribute gives
      // 1, then 2.
      int64_t seq = int_or(py::getattr(s_, "_activity_seq", py::int_(0)), 0) + 1;
      s_.attr("_activity_seq") = py::int_(seq);
      return seq;
    });
  }
  void append_activity(Value event, size_t keep) override {
    with_host([&] {
      py::object log = py::getattr(s_, "live_activity", py::none());
      // A missing log, or one that is not a list, is replaced by a new list on the session. An
      // existing list is extended in place, so whoever holds it sees the new event.
      if (!PyList_Check(log.ptr())) {
        log = py::list();
        s_.attr("live_activity") = log;
      }
      // The C API reports failure through its return value, and it has to be turned into an
      // exception for with_host to see it.
      if (PyList_Append(log.ptr(), core::to_python(event).ptr()) < 0) throw py::error_already_set();
      // The length is taken after the append, and the surplus is cut from the front, where the
      // oldest events are. With keep = 50 and 51 entries the slice 0 to 1 goes; a null replacement
      // deletes the slice. `keep` is cast to signed first, so the comparison and the subtraction
      // are done in signed numbers.
      Py_ssize_t n = PyList_GET_SIZE(log.ptr());
      if (n > static_cast<Py_ssize_t>(keep) &&
          PyList_SetSlice(log.ptr(), 0, n - static_cast<Py_ssize_t>(keep), nullptr) < 0)
        throw py::error_already_set();
    });
  }
  void record_narration(std::string_view text) override {
    with_host([&] { s_.attr("_record_narration")(to_str(text)); });
  }
  ToolResult escalate(std::string_view reason) override {
    // The answer stays a host object and is not converted, so the caller gets back what the
    // session's own method returned.
    return with_host([&] { return host_result(s_.attr("escalate")(to_str(reason))); });
  }

  std::shared_ptr<CodeIndex> index() override {
    return with_host([&]() -> std::shared_ptr<CodeIndex> {
      py::object ix = py::getattr(s_, "index", py::none());
      // A missing attribute or an object of another type counts as no index. Otherwise the
      // returned pointer shares ownership, so the native index outlives a later replacement of the
      // attribute.
      if (!py::isinstance<PyCodeIndex>(ix)) return nullptr;
      return ix.cast<std::shared_ptr<PyCodeIndex>>()->index;
    });
  }
  void set_index(std::shared_ptr<CodeIndex> ix) override {
    with_host([&] { s_.attr("index") = wrap_index(std::move(ix)); });
  }
  ReanalysisSession reanalysis_view() override {
    return with_host([&] { return reanalysis_session_of(s_); });
  }
  void keep_parse_cache(std::shared_ptr<ParseCache> cache) override {
    with_host([&] { s_.attr("_parse_cache") = py::cast(std::move(cache)); });
  }
  tools::SnapshotStack& edit_snapshots() override {
    // The list is looked up on the first call and its wrapper kept, so later calls give the same
    // stack. The reference returned is valid while this PySession lives.
    if (!snapshots_) {
      with_host([&] {
        py::object list = py::getattr(s_, "edit_snapshots", py::none());
        // When the session has no list, the new one is also set on it; without that the pushes
        // would go to a list the host cannot see.
        if (!PyList_Check(list.ptr())) {
          list = py::list();
          s_.attr("edit_snapshots") = list;
        }
        snapshots_.emplace(std::move(list));
      });
    }
    return *snapshots_;
  }
  void record_original(std::string_view path, const Value& text) override {
    with_host([&] {
      py::object map = py::getattr(s_, "edited_originals", py::none());
      if (map.is_none()) {
        map = py::dict();
        s_.attr("edited_originals") = map;
      }
      py::str key = to_str(path);
      // The first text given for a path stays: if "a.py" is recorded twice, the second call
      // changes nothing. The map may be of another type than dict, as long as it supports `in` and
      // item assignment.
      int has = PySequence_Contains(map.ptr(), key.ptr());
      if (has < 0) throw py::error_already_set();
      if (!has) map[key] = core::to_python(text);
    });
  }
  // The default is true, so a session without the attribute counts as one whose card has been
  // shown.
  bool scope_card_shown() override { return truthy("_scope_card_shown", true); }
  void set_scope_card_shown(bool shown) override {
    with_host([&] { s_.attr("_scope_card_shown") = py::bool_(shown); });
  }
  void add_touched_scope(std::string_view id) override {
    with_host([&] {
      py::object list = py::getattr(s_, "_touched_scopes", py::none());
      // A session without this list is left as it is and is not given one, unlike live_activity
      // and edit_snapshots.
      if (list.is_none()) return;
      py::str item = to_str(id);
      int has = PySequence_Contains(list.ptr(), item.ptr());
      if (has < 0) throw py::error_already_set();
      if (!has) list.attr("append")(item);
    });
  }
  void set_turn_committed_write(bool value) override {
    with_host([&] { s_.attr("turn_committed_write") = py::bool_(value); });
  }
  int64_t consecutive_reverts() override {
    return with_host([&] { return int_or(py::getattr(s_, "_consecutive_reverts", py::int_(0)), 0); });
  }
  void set_consecutive_reverts(int64_t count) override {
    with_host([&] { s_.attr("_consecutive_reverts") = py::int_(count); });
  }
  void set_turn_runtime(const ToolResult& run) override {
    with_host([&] {
      py::object r = result_to_host(run);
      // Subscription makes "merged" a requirement, and its absence a KeyError. The fields read
      // with get may be missing and are then recorded as None. The record is built in full before
      // it is set, so a failure leaves the previous one in place.
      py::object merged = r["merged"];
      py::dict record;
      for (const char* key : {"collapsed", "dynamic", "confirmed"})
        record[key] = merged.attr("get")(key);
      record["program_error"] = r.attr("get")("program_error");
      s_.attr("_turn_runtime") = record;
    });
  }

 private:
  bool truthy(const char* name, bool fallback) {
    return with_host([&] {
      // The value's own truth test may run Python code and fail. The answer is 1, 0 or -1, and -1
      // means an error is pending, which the throw picks up.
      int t = PyObject_IsTrue(py::getattr(s_, name, py::bool_(fallback)).ptr());
      if (t < 0) throw py::error_already_set();
      return t == 1;
    });
  }
  Value field(const char* name) {
    // A missing attribute reads as None, so callers need no separate test for it.
    return with_host([&] { return core::from_python_default_str(py::getattr(s_, name, py::none())); });
  }
  py::object s_;
  // Empty until edit_snapshots is first called.
  std::optional<HostSnapshots> snapshots_;
};

// The memory functions get their root as a pathlib.Path, while the tracer calls below pass it as
// text or as the converted argument.
py::object path_of(std::string_view root) {
  return py::module_::import("pathlib").attr("Path")(to_str(root));
}

// Reaches the memory, tracer and toon modules of the host. It holds no state and imports by name
// at each call, so a module is not loaded before it is needed, and Python's own module table makes
// the repeats cheap. That is why a fresh instance per call will do.
class PyOutside : public tools::OutsideModules {
  static py::object tracer() { return py::module_::import("tracer"); }
  // A RuntimeError of the tracer (a subclass too) is the run's own failure; any other
  // error of the host travels on as HostError.
  template <class F>
  static TracedRun traced(F run) {
    return with_host([&] {
      TracedRun r;
      // This handler has to sit inside with_host, which would otherwise turn the RuntimeError into
      // a HostError first. A NotImplementedError, being a subclass, therefore fills runtime_error,
      // while a ValueError is thrown on and leaves as HostError.
      try {
        r.result = host_result(run());
      } catch (py::error_already_set& e) {
        if (!e.matches(PyExc_RuntimeError)) throw;
        r.runtime_error = py::str(e.value()).cast<std::string>();
      }
      return r;
    });
  }

 public:
  ToolResult memory_remember(std::string_view root, const Value& name, const Value& description,
                             const Value& body, const Value& type) override {
    return with_host([&] {
      // The arguments are converted but not checked here, so a None goes to the memory module as
      // None.
      return host_result(py::module_::import("memory").attr("remember")(
          path_of(root), core::to_python(name), core::to_python(description),
          core::to_python(body), core::to_python(type)));
    });
  }
  ToolResult memory_recall(std::string_view root, const Value& name) override {
    return with_host([&] {
      return host_result(
          py::module_::import("memory").attr("recall")(path_of(root), core::to_python(name)));
    });
  }
  ToolResult memory_forget(std::string_view root, const Value& name) override {
    return with_host([&] {
      return host_result(
          py::module_::import("memory").attr("forget")(path_of(root), core::to_python(name)));
    });
  }
  std::optional<Value> load_execution_ir(std::string_view root) override {
    return with_host([&]() -> std::optional<Value> {
      py::object ir = py::module_::import("tracer").attr("load_execution_ir")(to_str(root));
      // None from the tracer becomes nullopt, so the caller can tell "nothing stored" from a
      // converted value.
      if (ir.is_none()) return std::nullopt;
      return core::from_python(ir);
    });
  }
  TracedRun execute_and_observe(const CodeIndex& index, std::string_view entry,
                                std::string_view root, int64_t timeout) override {
    return traced([&] {
      py::object enriched;
      {
        // The shared lock keeps a writer from changing `enriched` during the conversion. The inner
        // block releases it before the tracer starts, so a long run does not keep writers waiting.
        std::shared_lock lock(index.stamp_lock());
        enriched = core::to_python(index.enriched);
      }
      return tracer().attr("execute_and_observe")(enriched, to_str(entry), to_str(root),
                                                  py::int_(timeout));
    });
  }
  TracedRun run_entry_traced(std::string_view script, const Value& root,
                             const Value& timeout) override {
    return traced([&] {
      return tracer().attr("run_entry_traced")(to_str(script), core::to_python(root),
                                               core::to_python(timeout));
    });
  }
  std::string tracer_norm_path(std::string_view path) override {
    return with_host([&] { return py::str(tracer().attr("_norm_path")(to_str(path))).cast<std::string>(); });
  }
  std::string execution_ir_name() override {
    // Read from the tracer at each call, so the name is defined in one place.
    return with_host([&] { return py::str(tracer().attr("EXECUTION_IR_NAME")).cast<std::string>(); });
  }
  std::optional<std::string> toon_encode(const ToolResult& result) override {
    // Does not go through with_host, because a failed encoding is an ordinary outcome here: a
    // Python error, a failed conversion or an answer that is not a text gives nullopt. An
    // interrupt still travels on.
    py::gil_scoped_acquire gil;
    try {
      py::object text = py::module_::import("toon").attr("encode")(result_to_host(result));
      if (!PyUnicode_Check(text.ptr())) return std::nullopt;
      return text.cast<std::string>();
    } catch (py::error_already_set& e) {
      if (!e.matches(PyExc_Exception)) throw HostInterrupt{std::current_exception()};
      return std::nullopt;
    } catch (const std::exception&) {
      return std::nullopt;
    }
  }
};

// The editor's hooks with the host's failures named as the tools name them.
editor::Host tool_editor_host() {
  // Built at the first call and kept for the life of the process. Being static, it is used by the
  // lambdas without a capture, so the hooks stay valid when the returned Host is copied or
  // outlives this call.
  static const editor::Host base = editor::python_host();
  editor::Host h;
  h.compile_python = [](const std::string& text, const std::string& path) {
    return with_host([&] { return base.compile_python(text, path); });
  };
  h.ensure_tolvar_dir = [](const std::string& root) {
    return with_host([&] { return base.ensure_tolvar_dir(root); });
  };
  // Handed over unwrapped, so unlike the two hooks above its exceptions are not renamed here.
  h.pyflakes_check = base.pyflakes_check;
  return h;
}

// The host's own words for what the editor let through.
HostError host_editor_failure(std::exception_ptr p) {
  // Repeats the failed conversion in Python to obtain Python's own exception name and message. For
  // the single byte ff that is UnicodeDecodeError with "'utf-8' codec can't decode byte 0xff in
  // position 0: invalid start byte".
  auto decoded = [](const std::string& bytes, bool encode) {
    return with_host([&]() -> HostError {
      try {
        py::bytes b(bytes);
        if (encode) {
          // surrogatepass lets an encoded lone surrogate through the decoding, so that the strict
          // encoding is the step that fails. The bytes ed a0 80 become U+D800, which gives a
          // UnicodeEncodeError.
          b.attr("decode")("utf-8", "surrogatepass").attr("encode")("utf-8");
        } else {
          b.attr("decode")("utf-8");
        }
      } catch (py::error_already_set& e) {
        // Returned and not thrown, as the result of this function is the error itself. It is
        // caught here because with_host would throw it.
        return HostError(py::str(e.type().attr("__name__")).cast<std::string>(),
                         py::str(e.value()).cast<std::string>());
      }
      // Reached when Python accepts what the editor refused, so there is no Python message to
      // quote.
      return HostError("UnicodeError", encode ? "text cannot be encoded as UTF-8" : "invalid UTF-8");
    });
  };
  try {
    // Rethrowing is the way to find the type inside an exception_ptr. An exception of a type not
    // caught below leaves this function unchanged.
    std::rethrow_exception(p);
  } catch (const editor::OsError&) {
    // Gets a default WriteHost, not one that has this function installed as its editor_failure
    // hook.
    return tools::editor_failure(tools::WriteHost{}, p);
  } catch (const editor::DecodeError& e) {
    return decoded(e.bytes, false);
  } catch (const editor::EncodeError& e) {
    return decoded(e.text, true);
  }
}

// Read at each call, as HOST_PAGE_FILES is a setting of the module; a setting the host
// broke counts as none.
void read_page_setting(tools::WriteHost& write) {
  try {
    // Works on Python objects without taking the interpreter lock, so the caller has to hold it.
    py::object self = py::module_::import("murvik");
    py::object file = py::getattr(self, "__file__", py::none());
    // Without a `__file__` the directory stays unset. fspath accepts a text as well as a path
    // object.
    if (!file.is_none())
      write.module_dir = core::from_python(py::module_::import("os.path").attr("dirname")(
                                               py::module_::import("os").attr("fspath")(file)))
                             .as_str();
    for (py::handle name : py::getattr(self, "HOST_PAGE_FILES", py::tuple()))
      write.host_page_files.push_back(core::from_python(py::str(name)).as_str());
  } catch (py::error_already_set& e) {
    if (!e.matches(PyExc_Exception)) throw;
    // Both fields are reset, as the failure may come halfway, for example after the directory and
    // two names were read. A half-read setting would mix with none.
    write.module_dir.reset();
    write.host_page_files.clear();
  } catch (const std::exception&) {
    write.module_dir.reset();
    write.host_page_files.clear();
  }
}

// Set by the chat binding: a session the module holds natively.
NativeSessionOf native_session_of = nullptr;

// What one host call runs against.
struct HostCall {
  // `ctx` holds pointers to the members before it, so a HostCall must stay where it was built: a
  // copy or a move would leave them pointing into the old object. The bindings keep it as a local
  // for the length of the call.
  PyOutside outside;
  std::optional<PySession> session;
  tools::WriteHost write;
  tools::ToolContext ctx;

  // Runs with the interpreter lock held and does not take it itself. The two handles are borrowed;
  // a Python session gets its own reference through `session`, while the index does not.
  HostCall(py::handle index, py::handle session_obj) {
    write.editor = tool_editor_host();
    write.diagnostic = host_stderr_line;
    write.editor_failure = host_editor_failure;
    read_page_setting(write);
    ctx.write = &write;
    if (py::isinstance<PyCodeIndex>(index)) {
      ctx.index = &native_index(index);
      // The caller holds the index for the whole call.
      ctx.stamp_observed = [index](const Value& merged) {
        with_host([&] { stamp_observed(index, merged); });
      };
    } else {
      // Without a native index the name of the type is kept instead; for None that is "NoneType".
      ctx.index_type = py::str(py::type::handle_of(index).attr("__name__")).cast<std::string>();
    }
    // A native session takes precedence and is used directly. Otherwise a Python object is
    // wrapped, and None leaves `ctx.session` untouched.
    if (tools::ToolSession* native = native_session_of ? native_session_of(session_obj) : nullptr) {
      ctx.session = native;
    } else if (!session_obj.is_none()) {
      session.emplace(py::reinterpret_borrow<py::object>(session_obj));
      ctx.session = &*session;
    }
    ctx.outside = &outside;
  }
};

[[noreturn]] void raise_host_error(const HostError& e) {
  py::object builtins = py::module_::import("builtins");
  // The type is looked up by name among the builtins, so FileNotFoundError comes back as itself. A
  // class defined elsewhere, or a name such as "print" that is no exception class, becomes
  // RuntimeError with the same text.
  py::object type = py::getattr(builtins, e.type().c_str(), py::none());
  if (type.is_none() || !PyExceptionClass_Check(type.ptr())) type = builtins.attr("RuntimeError");
  if (e.type() == "KeyError") {
    // str(KeyError(k)) is repr(k): hand the host the key back, not its repr.
    py::object key = to_str(e.what());
    // The message 'id' with its quotes becomes the key id. A message that is not a Python literal
    // is kept as plain text, and the KeyError is raised all the same.
    try {
      key = py::module_::import("ast").attr("literal_eval")(key);
    } catch (py::error_already_set&) {
    }
    PyErr_SetObject(type.ptr(), key.ptr());
  } else {
    PyErr_SetString(type.ptr(), e.what());
  }
  // Picks up the error set just above, so both branches must leave one pending.
  throw py::error_already_set();
}

// The normalised integer arguments, written back into the caller's own map.
void write_back_ints(py::handle tool_input, const Value& native) {
  // Both sides have to be maps, as there is otherwise nothing to read from or write into.
  if (!PyDict_Check(tool_input.ptr()) || !native.is_dict()) return;
  py::dict d = py::reinterpret_borrow<py::dict>(tool_input);
  for (std::string_view key : tools::INT_ARG_KEYS) {
    const Value* v = native.get(key);
    py::str k = to_str(key);
    if (!v || !v->is_int() || !d.contains(k)) continue;
    // Only a text is replaced: "12" in the caller's map becomes 12. A number or boolean already
    // there stays as the caller gave it, whatever the native copy holds. A key the caller did not
    // pass is not added.
    if (PyUnicode_Check(py::object(d[k]).ptr())) d[k] = py::int_(v->as_int());
  }
}

// The write path's own steps, as the tools run them.
void bind_write_steps(py::module_& m) {
  // A frozenset cannot be added to, so the names are collected in a set and converted at the end.
  py::frozenset pages(py::tuple(0));
  {
    py::set names;
    for (std::string_view n : tools::HOST_PAGE_FILES) names.add(to_str(n));
    pages = py::frozenset(names);
  }
  m.attr("HOST_PAGE_FILES") = pages;
  m.attr("CARD_CLIP_LIMIT") = tools::CARD_CLIP_LIMIT;
  m.def(
      "_clip_card",
      [](py::object card, int64_t limit) -> py::object {
        std::string text;
        try {
          // A card that cannot be converted or serialised is returned as it came, not reported.
          // The same object also comes back when clip_card_text has no clipped form to offer, so
          // the caller can tell by identity that nothing was cut.
          text = core::json_dumps(core::from_python_default_str(card));
        } catch (py::error_already_set& e) {
          if (!e.matches(PyExc_Exception)) throw;
          return card;
        } catch (const std::exception&) {
          return card;
        }
        std::optional<Value> clipped = tools::clip_card_text(text, limit);
        return clipped ? core::to_python(*clipped) : card;
      },
      py::arg("card"), py::arg("limit") = tools::CARD_CLIP_LIMIT);
  m.def(
      "_restore_index",
      [](py::handle session, py::handle source_root, py::handle artifact) {
        // A handle from the snapshot list gives its native value directly; an artifact in Python
        // form is converted first.
        Value raw = py::isinstance<HeldArtifact>(artifact) ? artifact.cast<HeldArtifact&>().raw
                                                           : core::from_python(artifact);
        // None stays an empty root, which is different from an empty text. fspath accepts texts
        // and path objects.
        std::optional<std::string> root;
        if (!source_root.is_none())
          root = core::from_python(py::str(py::module_::import("os").attr("fspath")(source_root))).as_str();
        // No session is passed to restore_index. The session is updated below instead, so that its
        // index attribute and the returned value are one and the same Python object.
        std::shared_ptr<CodeIndex> index =
            unlocked([&] { return tools::restore_index(nullptr, root, raw); });
        py::object obj = wrap_index(std::move(index));
        if (!session.is_none()) py::setattr(session, "index", obj);
        return obj;
      },
      py::arg("session"), py::arg("source_root"), py::arg("artifact"));
  m.def(
      "_syntax_gate",
      [](py::handle session, py::handle index, py::handle root, py::list snapshots,
         py::handle verdict, py::handle target, py::handle tool_input) -> py::object {
        HostCall call(index, session);
        const CodeIndex& ix = tools::need_index(call.ctx, "source_root");
        // Everything the gate needs is converted here, so the work inside `unlocked` runs on
        // native values.
        std::string root_text = core::from_python(py::str(root)).as_str();
        std::string target_text = core::from_python(py::str(target)).as_str();
        Value v = core::from_python_default_str(verdict);
        Value input = core::from_python_default_str(tool_input);
        // Wraps the very list the caller passed, not the session's edit_snapshots, so what the
        // gate pushes or pops shows in the caller's list.
        HostSnapshots stack(snapshots);
        std::optional<Value> receipt = unlocked([&] {
          return tools::syntax_gate(call.write, call.ctx.session, ix, root_text, stack, v,
                                    target_text, input);
        });
        return receipt ? core::to_python(*receipt) : py::object(py::none());
      },
      py::arg("session"), py::arg("index"), py::arg("root"), py::arg("snapshots"),
      py::arg("verdict"), py::arg("target"), py::arg("tool_input"));
}

}  // namespace

std::shared_ptr<tools::OutsideModules> host_outside_modules() {
  return std::make_shared<PyOutside>();
}

// The same set-up as in HostCall, for callers that keep a WriteHost of their own. The page setting
// is read once, here, so the result holds the values of that moment. The interpreter lock must be
// held.
tools::WriteHost host_write_host() {
  tools::WriteHost write;
  write.editor = tool_editor_host();
  write.diagnostic = host_stderr_line;
  write.editor_failure = host_editor_failure;
  read_page_setting(write);
  return write;
}

void set_native_session_of(NativeSessionOf f) { native_session_of = f; }

py::dict snapshot_to_host(const Value& snapshot) { return host_snapshot(snapshot); }

// Fills the module, in an order that matters: `m` must already have its memory attribute, whose
// TYPES go into the catalogue, and the catalogue must be set before the tool lists are taken from
// it.
void bind_tools(py::module_& m) {
  // raise_host_error reports by throwing, so the Python error is caught again and restored as the
  // interpreter's current error, which pybind11 expects of a translator. An exception that is not
  // a HostError leaves the outer try and goes on to the next translator.
  py::register_local_exception_translator([](std::exception_ptr p) {
    try {
      if (p) std::rethrow_exception(p);
    } catch (const HostError& e) {
      try {
        raise_host_error(e);
      } catch (py::error_already_set& err) {
        err.restore();
      }
    }
  });

  // No constructor or method is bound, so Python code can store the handle and pass it back but
  // not build one or look inside. The shared_ptr holder matches the cast in host_snapshot.
  py::class_<HeldArtifact, std::shared_ptr<HeldArtifact>>(
      m, "_HeldArtifact", "The artifact a snapshot holds, kept native and never copied.");

  std::vector<std::string> types;
  for (py::handle t : m.attr("memory").attr("TYPES")) types.push_back(py::str(t).cast<std::string>());
  // The environment variable is read once, while the module is set up; changing it later does not
  // alter the catalogue.
  bool enabled = tools::tool_philosophy_enabled(std::getenv("TOLVAR_TOOL_PHILOSOPHY"));
  tools::set_module_catalogue(tools::build_catalogue(types, enabled));
  const tools::Catalogue& c = tools::module_catalogue();

  // One conversion, so SHELL_ONLY_TOOLS holds EXEC_TOOLS' own shell map.
  Value lists = Value::new_dict({{"CHAT_TOOLS", c.chat_tools},
                                 {"MEMORY_TOOLS", c.memory_tools},
                                 {"EDIT_TOOLS", c.edit_tools},
                                 {"EXEC_TOOLS", c.exec_tools},
                                 {"SHELL_ONLY_TOOLS", c.shell_only_tools},
                                 {"ESCALATE_TOOLS", c.escalate_tools},
                                 {"PROGRESS_FIELD", c.progress_field}});
  py::dict host_lists = core::to_python(lists);
  for (auto item : host_lists) m.attr(item.first) = item.second;
  m.attr("TOOL_PHILOSOPHY_ENABLED") = enabled;
  m.attr("_TOOL_PHILOSOPHY_STRIPS") = core::to_python(tools::philosophy_strips());
  m.attr("TOOL_RESULT_MAX_CHARS") = tools::TOOL_RESULT_MAX_CHARS;
  // A copy of the native table, like the other sets and maps published here: changing it in Python
  // does not change the native constant.
  py::set excluded;
  for (std::string_view n : tools::TOON_EXCLUDED_TOOLS) excluded.add(to_str(n));
  m.attr("TOON_EXCLUDED_TOOLS") = excluded;
  m.attr("_SOURCE_TEXT_KEYS") = py::make_tuple(to_str(tools::SOURCE_TEXT_KEYS[0]),
                                               to_str(tools::SOURCE_TEXT_KEYS[1]));
  py::dict topics;
  for (const tools::ReferenceTopic& t : tools::REFERENCE_TOPICS) topics[to_str(t.name)] = to_str(t.text);
  m.attr("REFERENCE_TOPICS") = topics;
  py::dict read_tools;
  for (const auto& [tool, keys] : tools::activity_read_tools()) {
    py::tuple k(keys.size());
    for (size_t i = 0; i < keys.size(); ++i) k[i] = to_str(keys[i]);
    read_tools[to_str(tool)] = k;
  }
  m.attr("_ACTIVITY_READ_TOOLS") = read_tools;
  py::set edit_tools;
  for (std::string_view t : tools::ACTIVITY_EDIT_TOOLS) edit_tools.add(to_str(t));
  m.attr("_ACTIVITY_EDIT_TOOLS") = edit_tools;
  py::dict labels;
  for (std::string_view tool : tools::activity_label_tools()) {
    // Copied into a string of its own, since the function made here outlives the loop and its
    // view.
    std::string name(tool);
    labels[to_str(tool)] = py::cpp_function([name](py::handle input) {
      // The result is dereferenced without a test, which relies on activity_label having an answer
      // for the names that activity_label_tools lists.
      return *tools::activity_label(name, core::from_python_default_str(input));
    });
  }
  m.attr("_ACTIVITY_LABELS") = labels;
  bind_write_steps(m);

  m.def(
      "run_index_tool",
      [](py::handle index, py::handle name, py::handle tool_input, py::handle session) {
        std::string tool = py::str(name).cast<std::string>();
        std::string stringified;
        Value input;
        std::string input_error;
        // A failed conversion is not raised to the caller. Its message goes to run_index_tool
        // together with the empty input, and the tool layer decides what to answer.
        try {
          input = core::from_python_clamped(tool_input, true, &stringified);
        } catch (const py::type_error& e) {
          input_error = e.what();
        }
        // A type name left in `stringified` counts as an input error too, even though the
        // conversion went through. The wording is that of Python's json module.
        if (!stringified.empty())
          input_error = "Object of type " + stringified + " is not JSON serializable";
        HostCall call(index, session);
        ToolResult r = unlocked([&] { return tools::run_index_tool(call.ctx, tool, input, input_error); });
        // Has to follow the run, as `input` holds the normalised arguments by then. If the run
        // throws, the caller's map is left as it was.
        write_back_ints(tool_input, input);
        return result_to_host(r);
      },
      py::arg("index"), py::arg("name"), py::arg("tool_input"), py::arg("session") = py::none());
  m.def(
      "_run_index_tool",
      [](py::handle index, py::handle name, py::handle tool_input, py::handle session) {
        std::string tool = py::str(name).cast<std::string>();
        // The plainer entry: a failed conversion is raised to the caller, dispatch_tool is called
        // directly and no integers are written back.
        Value input = core::from_python_clamped(tool_input);
        HostCall call(index, session);
        ToolResult r = unlocked([&] { return tools::dispatch_tool(call.ctx, tool, input); });
        return result_to_host(r);
      },
      py::arg("index"), py::arg("name"), py::arg("tool_input"), py::arg("session") = py::none());
  m.def(
      "_as_int",
      [](py::handle v) -> py::object {
        // Returned as the same object, because the native path is limited to 64 bits: 10**30 comes
        // back whole, whereas the text of that number comes back as 9223372036854775807.
        if (PyLong_Check(v.ptr()) && !PyBool_Check(v.ptr()))
          return py::reinterpret_borrow<py::object>(v);  // any size, as the host has it
        std::optional<int64_t> n = tools::as_int(core::from_python_default_str(v));
        return n ? py::object(py::int_(*n)) : py::object(py::none());
      },
      py::arg("v"));
  m.def(
      "_safe_json",
      [](const std::string& name, py::object obj) {
        PyOutside outside;
        // Wrapped, not converted, so an object that has no native form still reaches safe_json,
        // which can ask the wrapper for its JSON or text form.
        ToolResult r = host_result(std::move(obj));
        return unlocked([&] { return tools::safe_json(name, r, outside); });
      },
      py::arg("name"), py::arg("obj"));
  m.def(
      "_format_source_result",
      [](py::handle obj) {
        std::optional<std::string> text = tools::format_source_result(core::from_python(obj));
        // A result with no source text becomes a ValueError in Python, not None.
        if (!text) throw py::value_error("no source text to lay out");
        return *text;
      },
      py::arg("obj"));
  m.def(
      "_trace_tool",
      [](const std::string& name, py::handle tool_input, py::handle result, py::handle session) {
        // Tracing needs the session alone, so None is passed for the index.
        HostCall call(py::none(), session);
        Value input = core::from_python_default_str(tool_input);
        ToolResult r = host_result(py::reinterpret_borrow<py::object>(result));
        unlocked([&] { tools::trace_tool(name, input, r, call.ctx.session); });
      },
      py::arg("name"), py::arg("tool_input"), py::arg("result"), py::arg("session") = py::none());
  m.def(
      "_record_activity",
      [](py::handle session, py::handle index, const std::string& name, py::handle tool_input) {
        // Inside `unlocked` the session may be a PySession, whose methods take the interpreter
        // lock again when they need it.
        HostCall call(index, session);
        Value input = core::from_python_default_str(tool_input);
        unlocked([&] { tools::record_activity(call.ctx.session, call.ctx.index, name, input); });
      },
      py::arg("session"), py::arg("index"), py::arg("name"), py::arg("tool_input"));
  m.def(
      "_activity_event",
      [](py::handle index, const std::string& name, py::handle tool_input) {
        // The event is built and returned; no session is given for it to be recorded on.
        HostCall call(index, py::none());
        Value input = core::from_python_default_str(tool_input);
        return core::to_python(
            unlocked([&] { return tools::activity_event(call.ctx.index, name, input); }));
      },
      py::arg("index"), py::arg("name"), py::arg("tool_input"));
  m.def(
      "_resolve_targets",
      [](py::handle index, py::handle values) {
        HostCall call(index, py::none());
        Value list = core::from_python_default_str(values);
        // A value that is not a sequence counts as an empty list, so None gives the answer for no
        // targets and not an error.
        core::List items = list.is_sequence() ? list.as_list() : core::List{};
        return core::to_python(
            unlocked([&] { return tools::resolve_targets(call.ctx.index, items); }));
      },
      py::arg("index"), py::arg("values"));
  m.def(
      "_readable_id",
      [](py::handle v) { return tools::readable_id(core::from_python_default_str(v)); },
      py::arg("v"));
  m.def(
      "_activity_query_text",
      [](py::handle v) { return tools::activity_query_text(core::from_python_default_str(v)); },
      py::arg("query"));
  m.def(
      "_note_progress",
      [](py::handle session, py::handle tool_input) {
        HostCall call(py::none(), session);
        Value input = core::from_python_default_str(tool_input);
        unlocked([&] { tools::note_progress(call.ctx.session, input); });
      },
      py::arg("session"), py::arg("tool_input"));
  m.def(
      "_with_progress_field",
      [m](py::handle tool_list) {
        Value in = core::from_python(tool_list);
        Value out = tools::with_progress_field(in, tools::module_catalogue().progress_field);
        // Only the tool, schema, properties and required maps are new: the host's own
        // argument maps, its untouched tools and PROGRESS_FIELD itself are shared.
        py::list result;
        py::object host_in = py::reinterpret_borrow<py::object>(tool_list);
        py::object progress = m.attr("PROGRESS_FIELD");
        for (size_t i = 0; i < out.as_list().size(); ++i) {
          // Compares identity, not content: an entry that with_progress_field left alone is the
          // same native value, and the caller's own object goes into the result. The two lists are
          // matched by position.
          if (out.as_list()[i].is(in.as_list()[i])) {
            result.append(host_in[py::int_(i)]);
            continue;
          }
          py::dict tool = core::to_python(out.as_list()[i]);
          // Belongs to the freshly converted tool, so filling it does not touch the caller's maps.
          py::dict props = tool["input_schema"]["properties"];
          py::object given = py::object(host_in[py::int_(i)]).attr("get")("input_schema");
          // A missing schema gives None and is skipped. Otherwise the converted copies in `props`
          // are replaced by the caller's own objects under the same keys.
          if (PyDict_Check(given.ptr())) {
            py::object given_props = given.attr("get")("properties");
            if (PyDict_Check(given_props.ptr()))
              for (auto item : py::reinterpret_borrow<py::dict>(given_props))
                props[item.first] = item.second;
          }
          // Set after the loop, so it wins over a "progress" among the caller's properties. The
          // object comes from the module attribute and is shared by the changed tools.
          props["progress"] = progress;
          result.append(tool);
        }
        return result;
      },
      py::arg("tools"));
  m.def(
      "_apply_tool_philosophy_gate",
      [](py::list tool_list) {
        Value native = core::from_python(tool_list);
        tools::apply_tool_philosophy_gate(native, tools::module_catalogue().philosophy_enabled);
        // The gate rewrites descriptions only: carry them into the host's own maps.
        for (size_t i = 0; i < native.as_list().size(); ++i) {
          // Tools are paired by position, which needs the gate to keep their number and order.
          // Entries without a text description, or that are not dicts, are passed over.
          const Value* d = native.as_list()[i].get("description");
          py::handle tool = tool_list[i];
          if (d && d->is_str() && PyDict_Check(tool.ptr()))
            tool[py::str("description")] = to_str(d->as_str());
        }
        // The caller's own list, with its maps changed in place, not a copy.
        return tool_list;
      },
      py::arg("tools"));
}

}  // namespace murvik

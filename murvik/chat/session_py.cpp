// murvik.ChatSession: the native session under a host class with its own attribute
// dictionary, so hosts and tools may attach fields of their own. The session's fields are
// properties over the native ones; `ask` runs without the interpreter lock, so host
// threads poll the live fields and queue interjections while it waits on the provider.
#include "murvik/chat/session_py.h"

#include <pybind11/eval.h>
#include <pybind11/stl.h>

#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "core/fs.h"
#include "core/pyconv.h"
#include "core/workers.h"
#include "murvik/chat/compaction.h"
#include "murvik/chat/provider_py.h"
#include "murvik/chat/session.h"
#include "murvik/index/index_py.h"
#include "murvik/reanalysis/reanalyze.h"
#include "murvik/tools/tools_py.h"

namespace py = pybind11;

namespace murvik {

namespace {

using tools::HostInterrupt;

py::str to_str(std::string_view s) { return py::str(s.data(), s.size()); }

bool truthy(py::handle h) {
  int t = PyObject_IsTrue(h.ptr());
  if (t < 0) throw py::error_already_set();
  return t == 1;
}

// Host objects the session lets go of while a question runs natively: each is dropped on
// a thread of its own, which takes the interpreter lock the question's thread has let go
// of, so that freeing millions of host objects overlaps the native work instead of
// preceding it. Counted, so that the module's exit waits for them.
core::DetachedJobs& host_releases() {
  static auto* jobs = new core::DetachedJobs();  // never destroyed: a job may end during exit
  return *jobs;
}

// Needs the interpreter lock.
void release_off_thread(py::object obj) {
  PyObject* raw = obj.release().ptr();
  host_releases().begin();
  try {
    std::thread([raw] {
      {
        py::gil_scoped_acquire gil;
        Py_DECREF(raw);
      }
      host_releases().end();
    }).detach();
  } catch (...) {  // no thread to be had: here, then
    Py_DECREF(raw);
    host_releases().end();
  }
}

// The session as the host holds it: the native session and the host object of its live
// index, kept so that reading `index` twice gives the same object while it is unchanged.
// The host object of an index the session no longer serves is let go at once: it holds
// the old index and, for the index built in the constructor, the host's own artifact.
class PyChatSession : public ChatSession {
 public:
  using ChatSession::ChatSession;
  ~PyChatSession() override {
    py::gil_scoped_acquire gil;
    index_obj = py::object();
  }
  void set_index(std::shared_ptr<CodeIndex> index) override {
    ChatSession::set_index(std::move(index));
    // The field lock is not held here: host threads take it with the interpreter lock.
    py::gil_scoped_acquire gil;
    std::shared_ptr<CodeIndex> live = ChatSession::index();
    if (!index_obj || index_obj.cast<PyCodeIndex&>().index == live) return;
    py::object stale = std::move(index_obj);
    index_obj = py::object();
    if (Py_REFCNT(stale.ptr()) == 1) release_off_thread(std::move(stale));
  }
  // The host's artifact under the live index's host object, when nothing but that object
  // holds it any more: no host can tell it from the index's native copy then, which
  // stands in for it when `raw` is next read. Needs the interpreter lock.
  void release_unshared_artifact() {
    if (!index_obj) return;
    PyCodeIndex& h = index_obj.cast<PyCodeIndex&>();
    if (h.raw.is_none() || Py_REFCNT(h.raw.ptr()) != 1) return;
    py::object artifact = std::move(h.raw);
    h.raw = py::none();
    release_off_thread(std::move(artifact));
  }
  // The host's view of the index is stamped with it, as a host call stamps it.
  void stamp_observed(CodeIndex& ix, const Value& merged) override {
    py::gil_scoped_acquire gil;
    if (index_obj && index_obj.cast<PyCodeIndex&>().index.get() == &ix) {
      murvik::stamp_observed(index_obj, merged);
      return;
    }
    py::gil_scoped_release unlocked;
    ChatSession::stamp_observed(ix, merged);
  }
  py::object index_obj;
};

// What a host reads of a container field is a copy, so a change to it would be lost
// without a word: the copy refuses every change instead, and assigning the field a new
// value is the way to change it. Copies, slices and pickles of one are plain lists and
// dicts again.
constexpr const char* kReadOnlySource = R"py(
def _refuse(self, *args, **kwargs):
    raise TypeError("a ChatSession field reads as a copy that cannot be changed; assign "
                    "the field a new value instead (session.messages = [...])")


class ReadOnlyList(list):
    """A copy of a ChatSession field: a list that refuses every change."""
    __slots__ = ()
    append = extend = insert = remove = pop = clear = sort = reverse = _refuse
    __setitem__ = __delitem__ = __iadd__ = __imul__ = _refuse

    def __reduce_ex__(self, protocol):
        return (list, (list(self),))


class ReadOnlyDict(dict):
    """A copy of a ChatSession field: a dict that refuses every change."""
    __slots__ = ()
    __setitem__ = __delitem__ = clear = pop = popitem = setdefault = update = _refuse
    __ior__ = _refuse

    def __reduce_ex__(self, protocol):
        return (dict, (dict(self),))
)py";

// Set once at load; kept for the life of the process like the module itself.
core::HostContainers read_only;

py::object field_copy(const Value& v) { return core::to_python(v, read_only); }

py::object read_only_dict(py::handle d) {
  return py::reinterpret_borrow<py::object>(read_only.dict_type)(d);
}

py::object optional_text(const std::optional<std::string>& s) {
  return s ? py::object(to_str(*s)) : py::object(py::none());
}

[[noreturn]] void no_attribute(const char* name) {
  throw py::attribute_error(std::string("'ChatSession' object has no attribute '") + name + "'");
}

SessionServices host_services() {
  SessionServices s;
  s.memory_load_index = [](const std::string& root) {
    py::gil_scoped_acquire gil;
    py::object text = py::module_::import("memory").attr("load_index")(to_str(root));
    return py::str(text).cast<std::string>();
  };
  s.ensure_tolvar_dir = [](const std::string& root) {
    py::gil_scoped_acquire gil;
    try {
      py::module_::import("memory").attr("ensure_tolvar_dir")(to_str(root));
      return true;
    } catch (py::error_already_set& e) {
      if (e.matches(PyExc_OSError)) return false;
      if (!e.matches(PyExc_Exception)) throw HostInterrupt{std::current_exception()};
      throw;
    }
  };
  s.outside = host_outside_modules();
  s.write_host = [] {
    py::gil_scoped_acquire gil;
    return host_write_host();
  };
  // Ctrl-C ends a provider wait that has no time-out of its own.
  s.poll = chat::python_signal_poll();
  s.diagnostic = [](std::string_view line) {
    py::gil_scoped_acquire gil;
    try {
      py::object err = py::module_::import("sys").attr("stderr");
      err.attr("write")(to_str(std::string(line) + "\n"));
      err.attr("flush")();
    } catch (py::error_already_set&) {
      write_stderr_line(line);
    }
  };
  return s;
}

// The edit root's saved parse cache, being read from now on; null for a session that is no
// editing one or whose root is not a plain text (the first question then meets what the
// constructor refuses, or loads as usual).
std::shared_ptr<CachePrefetch> prefetch_for(py::handle edit_config) {
  if (!PyDict_Check(edit_config.ptr())) return nullptr;
  PyObject* root = PyDict_GetItemString(edit_config.ptr(), "root");
  if (!root || !PyUnicode_Check(root)) return nullptr;
  std::string text;
  try {
    text = core::from_python(root).as_str();
  } catch (...) {
    return nullptr;
  }
  if (text.empty() || core::fs::holds_nul(text)) return nullptr;
  return CachePrefetch::start(std::move(text));
}

std::shared_ptr<PyChatSession> construct(py::object data, py::object model, py::object source_root,
                                         py::object system_prompt, py::object edit_config,
                                         py::object memory_enabled, py::object exec_config,
                                         py::object on_fly_shell, py::object ui_tools) {
  if (truthy(exec_config) && truthy(on_fly_shell)) {
    PyErr_SetString(PyExc_AssertionError, std::string(EXCLUSIVE_SHELLS_TEXT).c_str());
    throw py::error_already_set();
  }
  // The saved parse cache is read while the index is built.
  std::shared_ptr<CachePrefetch> prefetch = prefetch_for(edit_config);
  py::object index_obj = py::type::of<PyCodeIndex>()(data, source_root);
  std::shared_ptr<CodeIndex> index = index_obj.cast<PyCodeIndex&>().index;

  SessionArgs args;
  args.model = PyUnicode_Check(model.ptr()) ? model.cast<std::string>() : py::str(model).cast<std::string>();
  if (!system_prompt.is_none()) args.system_prompt = py::str(system_prompt).cast<std::string>();
  args.edit_config = truthy(edit_config) ? core::from_python_default_str(edit_config) : Value();
  args.memory_enabled = truthy(memory_enabled);
  args.exec_config = truthy(exec_config) ? core::from_python_default_str(exec_config) : Value();
  args.on_fly_shell = truthy(on_fly_shell);
  args.ui_tools = truthy(ui_tools);
  args.cache_prefetch = std::move(prefetch);
  auto session = std::make_shared<PyChatSession>(std::move(index), args, host_services());
  session->index_obj = index_obj;
  return session;
}

// A read-write property over one native field.
template <class Cls, class Get, class Set>
void field(Cls& cls, const char* name, Get get, Set set) {
  cls.def_property(
      name, [get](PyChatSession& s) { return get(s); },
      [set](PyChatSession& s, py::object v) { set(s, v); });
}

template <class Cls, class Get>
void readonly(Cls& cls, const char* name, Get get) {
  cls.def_property_readonly(name, [get](PyChatSession& s) { return get(s); });
}

// A Value field read as a fresh host object and written from one.
#define VALUE_FIELD(cls, name, member)                                                         \
  field(                                                                                       \
      cls, name,                                                                               \
      [](PyChatSession& s) -> py::object {                                                     \
        return s.read([](const ChatSession& c) { return field_copy(c.member); });              \
      },                                                                                       \
      [](PyChatSession& s, py::object v) {                                                     \
        Value native = core::from_python_default_str(v);                                       \
        s.write([&](ChatSession& c) { c.member = native; });                                   \
      })

#define SCALAR_FIELD(cls, name, member, type)                                                  \
  field(                                                                                       \
      cls, name,                                                                               \
      [](PyChatSession& s) -> py::object {                                                     \
        return py::cast(s.read([](const ChatSession& c) { return c.member; }));                \
      },                                                                                       \
      [](PyChatSession& s, py::object v) {                                                     \
        type native = v.cast<type>();                                                          \
        s.write([&](ChatSession& c) { c.member = native; });                                   \
      })

// A field that is absent until something sets it: AttributeError while absent.
#define OPTIONAL_FIELD(cls, name, member, type)                                                \
  field(                                                                                       \
      cls, name,                                                                               \
      [](PyChatSession& s) -> py::object {                                                     \
        auto v = s.read([](const ChatSession& c) { return c.member; });                        \
        if (!v) no_attribute(name);                                                            \
        return py::cast(*v);                                                                   \
      },                                                                                       \
      [](PyChatSession& s, py::object v) {                                                     \
        std::optional<type> native;                                                            \
        if (!v.is_none()) native = v.cast<type>();                                             \
        s.write([&](ChatSession& c) { c.member = native; });                                   \
      })

#define ABSENT_VALUE_FIELD(cls, name, member)                                                  \
  field(                                                                                       \
      cls, name,                                                                               \
      [](PyChatSession& s) -> py::object {                                                     \
        Value v = s.read([](const ChatSession& c) { return c.member; });                       \
        if (v.is_none()) no_attribute(name);                                                   \
        return s.read([&](const ChatSession&) { return field_copy(v); });                      \
      },                                                                                       \
      [](PyChatSession& s, py::object v) {                                                     \
        Value native = core::from_python_default_str(v);                                       \
        s.write([&](ChatSession& c) { c.member = native; });                                   \
      })

tools::ToolSession* native_session(py::handle obj) {
  if (!py::isinstance<PyChatSession>(obj)) return nullptr;
  return &obj.cast<PyChatSession&>();
}

}  // namespace

void wait_for_host_releases() { host_releases().wait_idle(); }

void bind_chat_session(py::module_& m) {
  set_native_session_of(&native_session);
  py::dict scope;
  scope["__name__"] = "murvik";
  py::exec(kReadOnlySource, scope);
  read_only.list_type = py::object(scope["ReadOnlyList"]).release().ptr();
  read_only.dict_type = py::object(scope["ReadOnlyDict"]).release().ptr();
  py::register_local_exception_translator([](std::exception_ptr p) {
    try {
      if (p) std::rethrow_exception(p);
    } catch (const SessionError& e) {
      PyObject* type = e.kind() == SessionError::Kind::assertion ? PyExc_AssertionError
                       : e.kind() == SessionError::Kind::type    ? PyExc_TypeError
                                                                 : PyExc_ValueError;
      PyErr_SetString(type, e.what());
    }
  });
  py::class_<PyChatSession, std::shared_ptr<PyChatSession>> cls(m, "ChatSession",
                                                                py::dynamic_attr());
  cls.def(py::init(&construct), py::arg("data"), py::arg("model"),
          py::arg("source_root") = py::none(), py::arg("system_prompt") = py::none(),
          py::arg("edit_config") = py::none(), py::arg("memory_enabled") = true,
          py::arg("exec_config") = py::none(), py::arg("on_fly_shell") = false,
          py::arg("ui_tools") = true);

  field(
      cls, "index",
      [](PyChatSession& s) -> py::object {
        std::shared_ptr<CodeIndex> live = s.index();
        if (!s.index_obj || s.index_obj.cast<PyCodeIndex&>().index != live)
          s.index_obj = wrap_index(live);
        return s.index_obj;
      },
      [](PyChatSession& s, py::object v) {
        if (!py::isinstance<PyCodeIndex>(v))
          throw py::type_error("index must be a murvik.CodeIndex");
        s.set_index(v.cast<PyCodeIndex&>().index);
        s.index_obj = v;
      });

  VALUE_FIELD(cls, "edit_config", edit_config_);
  VALUE_FIELD(cls, "exec_config", exec_config_);
  SCALAR_FIELD(cls, "on_fly_shell", on_fly_shell_, bool);
  // Each snapshot's artifact stays native behind a handle.
  readonly(cls, "edit_snapshots", [](PyChatSession& s) {
    Value list = s.read([](const ChatSession& c) { return Value::new_list(c.edit_snapshots_.as_list()); });
    py::list snaps;
    for (const Value& snap : list.as_list()) snaps.append(read_only_dict(snapshot_to_host(snap)));
    return py::reinterpret_borrow<py::object>(read_only.list_type)(snaps);
  });
  SCALAR_FIELD(cls, "turn_committed_write", turn_committed_write_, bool);
  SCALAR_FIELD(cls, "memory_enabled", memory_enabled_, bool);
  SCALAR_FIELD(cls, "source_lines_read", source_lines_read_, int64_t);
  readonly(cls, "_escalate_alias", [](PyChatSession& s) {
    return optional_text(s.read([](const ChatSession& c) { return c.escalate_alias_; }));
  });
  readonly(cls, "_escalate_dryrun",
           [](PyChatSession& s) { return s.read([](const ChatSession& c) { return c.escalate_dryrun_; }); });
  readonly(cls, "_base_model_id", [](PyChatSession& s) {
    return optional_text(s.read([](const ChatSession& c) { return c.base_model_id_; }));
  });
  SCALAR_FIELD(cls, "escalated", escalated_, bool);
  SCALAR_FIELD(cls, "escalation_reason", escalation_reason_, std::string);
  readonly(cls, "_escalate_target", [](PyChatSession& s) -> py::object {
    auto t = s.read([](const ChatSession& c) { return c.escalate_target_; });
    if (!t) no_attribute("_escalate_target");
    return to_str(*t);
  });
  VALUE_FIELD(cls, "tools", tools_);
  readonly(cls, "tools_openai", [](PyChatSession& s) -> py::object {
    Value t = s.read([](const ChatSession& c) { return c.tools_openai_; });
    if (t.is_none()) no_attribute("tools_openai");
    return field_copy(t);
  });
  SCALAR_FIELD(cls, "system_prompt", system_prompt_, std::string);
  VALUE_FIELD(cls, "messages", messages_);
  SCALAR_FIELD(cls, "latest_reasoning", latest_reasoning_, std::string);
  VALUE_FIELD(cls, "plan", plan_);
  SCALAR_FIELD(cls, "_plan_nudged", plan_nudged_, bool);
  SCALAR_FIELD(cls, "transcript", transcript_, std::string);
  readonly(cls, "remember_chat",
           [](PyChatSession& s) { return s.read([](const ChatSession& c) { return c.history_.remember_chat(); }); });
  readonly(cls, "display_log", [](PyChatSession& s) {
    return s.read([](const ChatSession& c) { return field_copy(c.history_.display_log()); });
  });
  readonly(cls, "chat_history_path", [](PyChatSession& s) {
    return optional_text(s.read([](const ChatSession& c) { return c.history_.path(); }));
  });
  readonly(cls, "pending_interjections", [](PyChatSession& s) {
    Value copy;
    {
      std::lock_guard hold(s.interject_mu_);
      copy = Value::new_list(s.pending_interjections_.as_list());
    }
    return field_copy(copy);
  });
  VALUE_FIELD(cls, "live_activity", live_activity_);
  SCALAR_FIELD(cls, "progress", progress_, int64_t);
  SCALAR_FIELD(cls, "_activity_seq", activity_seq_, int64_t);
  VALUE_FIELD(cls, "live_narration", live_narration_);
  SCALAR_FIELD(cls, "_narration_seq", narration_seq_, int64_t);
  readonly(cls, "answering",
           [](PyChatSession& s) { return s.read([](const ChatSession& c) { return c.answering_; }); });
  VALUE_FIELD(cls, "pending_selection", pending_selection_);
  VALUE_FIELD(cls, "_turn_runtime", turn_runtime_);
  VALUE_FIELD(cls, "_pending_run_notice", pending_run_notice_);
  readonly(cls, "usage", [](PyChatSession& s) {
    TokenUsage u = s.read([](const ChatSession& c) { return c.usage_; });
    py::dict d;
    d["input_tokens"] = u.input_tokens;
    d["output_tokens"] = u.output_tokens;
    d["cache_read_tokens"] = u.cache_read_tokens;
    d["cache_write_tokens"] = u.cache_write_tokens;
    return read_only_dict(d);
  });
  SCALAR_FIELD(cls, "turn_output_tokens", turn_output_tokens_, int64_t);
  SCALAR_FIELD(cls, "turn_live_estimate", turn_live_estimate_, int64_t);
  readonly(cls, "provider",
           [](PyChatSession& s) { return s.read([](const ChatSession& c) { return c.provider_; }); });
  SCALAR_FIELD(cls, "model_id", model_id_, std::string);
  readonly(cls, "_openai_native", [](PyChatSession& s) -> py::object {
    auto v = s.read([](const ChatSession& c) { return c.openai_native_; });
    if (!v) no_attribute("_openai_native");
    return py::bool_(*v);
  });
  ABSENT_VALUE_FIELD(cls, "edited_originals", edited_originals_);
  OPTIONAL_FIELD(cls, "_commit_rechecks", commit_rechecks_, int64_t);
  OPTIONAL_FIELD(cls, "_scope_card_shown", scope_card_shown_, bool);
  OPTIONAL_FIELD(cls, "_commit_cards_shown", commit_cards_shown_, bool);
  ABSENT_VALUE_FIELD(cls, "_touched_scopes", touched_scopes_);
  field(
      cls, "_parse_cache",
      [](PyChatSession& s) -> py::object {
        auto c = s.read([](const ChatSession& c) { return c.parse_cache_; });
        if (!c) no_attribute("_parse_cache");
        return py::cast(c);
      },
      [](PyChatSession& s, py::object v) {
        std::shared_ptr<ParseCache> c;
        if (!v.is_none()) {
          if (!py::isinstance<ParseCache>(v))
            throw py::type_error("_parse_cache must be a murvik.ParseCache or None");
          c = v.cast<std::shared_ptr<ParseCache>>();
        }
        s.write([&](ChatSession& x) {
          // A cache the host sets wins over the saved one being read.
          if (c) x.cache_prefetch_.reset();
          x.parse_cache_ = c;
        });
      });
  OPTIONAL_FIELD(cls, "_last_cache_save", last_cache_save_, double);
  OPTIONAL_FIELD(cls, "_consecutive_reverts", consecutive_reverts_, int64_t);

  cls.def(
      "ask",
      [](PyChatSession& s, const std::string& question, std::optional<std::string> active_context) {
        // The first question re-analyses the whole project beside the index built from
        // the host's artifact: the artifact goes first when the host has let go of it.
        s.release_unshared_artifact();
        return unlocked([&] { return s.ask(question, active_context); });
      },
      py::arg("question"), py::arg("active_context") = py::none());
  cls.def("_ask_anthropic", [](PyChatSession& s) { return unlocked([&] { return s.ask_anthropic(); }); });
  cls.def("_ask_openai", [](PyChatSession& s) { return unlocked([&] { return s.ask_openai(); }); });
  cls.def(
      "add_interjection",
      [](PyChatSession& s, std::optional<std::string> text, py::handle selection) {
        add_interjection(s.interject_mu_, s.pending_interjections_, text.value_or(""),
                         core::from_python_default_str(selection));
      },
      py::arg("text"), py::arg("selection") = py::none());
  cls.def("_drain_interjections", [](PyChatSession& s) -> py::object {
    std::optional<Value> m = drain_interjections(s.interject_mu_, s.pending_interjections_);
    return m ? core::to_python(*m) : py::object(py::none());
  });
  cls.def(
      "_append_interjection",
      [](PyChatSession& s, py::handle interject) {
        Value m = core::from_python_default_str(interject);
        s.write([&](ChatSession& c) { append_interjection(c.messages_.as_list(), m); });
      },
      py::arg("interject"));
  cls.def("_compact_history", [](PyChatSession& s) {
    unlocked([&] { s.write([](ChatSession& c) { compact_history(c.messages_.as_list()); }); });
  });
  cls.def("_move_cache_breakpoint", [](PyChatSession& s) { s.move_cache_breakpoint_locked(); });
  cls.def(
      "_tally_usage",
      [](PyChatSession& s, py::handle u) {
        Value reported = core::from_python_default_str(u);
        s.write([&](ChatSession& c) { tally_usage(reported, c.usage_, c.turn_output_tokens_); });
      },
      py::arg("u"));
  cls.def(
      "_transcript_tool_line",
      [](PyChatSession& s, py::handle slot) {
        Value v = core::from_python_default_str(slot);
        const Value* name = v.get("name");
        const Value* args = v.get("arguments");
        return s.transcript_tool_line(name ? *name : Value(),
                                      args && args->is_str() ? args->as_str() : std::string());
      },
      py::arg("slot"));
  cls.def("_commit_time_recheck", [](PyChatSession& s) -> py::object {
    std::optional<std::string> text = unlocked([&] { return s.commit_time_recheck(); });
    return text ? py::object(to_str(*text)) : py::object(py::none());
  });
  cls.def("_commit_scope_cards", [](PyChatSession& s) -> py::object {
    std::optional<std::string> text = unlocked([&] { return s.commit_scope_cards(); });
    return text ? py::object(to_str(*text)) : py::object(py::none());
  });
  cls.def(
      "escalate",
      [](PyChatSession& s, const std::string& reason) {
        return core::to_python(s.escalate_receipt(reason));
      },
      py::arg("reason"));
  cls.def("restore_model", [](PyChatSession& s) { s.restore_model(); });
  cls.def(
      "_record_narration",
      [](PyChatSession& s, std::optional<std::string> text) {
        unlocked([&] { s.record_narration(text.value_or("")); });
      },
      py::arg("text"));
  cls.def(
      "_plan_nudge_message",
      [](PyChatSession& s, py::handle executed) {
        return core::to_python(s.plan_nudge_message(core::from_python_default_str(executed)));
      },
      py::arg("executed"));
  cls.def(
      "enable_chat_history",
      [](PyChatSession& s, py::handle path) {
        std::string p = py::str(py::module_::import("os").attr("fspath")(path)).cast<std::string>();
        s.write([&](ChatSession& c) { c.history_.enable(p); });
      },
      py::arg("path"));
  cls.def(
      "record_exchange",
      [](PyChatSession& s, const std::string& user_text, const std::string& answer_html) {
        // The save runs outside the field lock: the memory module may let go of the
        // interpreter lock, and a host thread polling a field holds it while it waits for
        // the field lock.
        std::optional<std::pair<std::string, Value>> to_save = s.write([&](ChatSession& c) {
          std::optional<std::pair<std::string, Value>> out;
          if (c.history_.append(user_text, answer_html))
            out.emplace(*c.history_.path(), c.history_.display_log().deep_copy());
          return out;
        });
        if (!to_save) return;
        ChatHistory::EnsureDir ensure = [&s](const std::string& dir) {
          if (s.services().ensure_tolvar_dir) s.services().ensure_tolvar_dir(dir);
        };
        try {
          ChatHistory::save(to_save->first, to_save->second, ensure);
        } catch (const HostInterrupt& hi) {
          std::rethrow_exception(hi.original);
        }
      },
      py::arg("user_text"), py::arg("answer_html"));
}

}  // namespace murvik

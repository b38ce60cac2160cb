/*
 * Exposes the index queries and flow walks to Python through pybind11, as methods on the index
 * class, with the pattern and word tables as attributes beside them. A typical call turns its
 * Python arguments into native values, runs the query on the index that read_index hands to a
 * callback, and converts the result with to_host. The origin and sink steps also rebuild the
 * caller's cycle guard and trail as linked chains. Those chains and the argument strings are owned
 * by the binding's frame and are used by pointer or view, so they must stay alive until the walk
 * returns.
 */
#include "murvik/index/queries_py.h"

#include <pybind11/stl.h>

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "core/pyconv.h"
#include "murvik/index/bind_args.h"
#include "murvik/index/origins.h"
#include "murvik/index/queries.h"
#include "murvik/index/sinks.h"

namespace py = pybind11;

namespace murvik {

namespace {

// The length is passed along because a string_view need not end in a null character.
py::str to_str(std::string_view s) { return py::str(s.data(), s.size()); }

// Compiling goes through Python's own `re`, so the host gets ordinary pattern objects. With
// `dotall`, "." also matches a line break.
py::object compile(std::string_view pattern, bool dotall) {
  py::module_ re = py::module_::import("re");
  return dotall ? re.attr("compile")(to_str(pattern), re.attr("DOTALL"))
                : re.attr("compile")(to_str(pattern));
}

// _bind_args at the host: a lazy iterator of (parameter, expression) pairs, as the native
// walks consume them.
class BindArgsIterator {
 public:
  // Members are initialised in declaration order, not in the order written here. `binder_` reads
  // the other three after the arguments have been moved into them, so it must stay declared last.
  BindArgsIterator(std::string arg_text, std::vector<std::string> params, std::string language)
      : arg_text_(std::move(arg_text)),
        params_(std::move(params)),
        language_(std::move(language)),
        binder_(arg_text_, {params_.begin(), params_.end()}, language_) {}
  py::object next() {
    auto pair = binder_.next();
    // Python's iterator protocol expects StopIteration at the end; pybind11 raises it from this
    // exception.
    if (!pair) throw py::stop_iteration();
    return py::make_tuple(to_str(pair->param), to_str(pair->expr));
  }

 private:
  std::string arg_text_;
  std::vector<std::string> params_;
  std::string language_;
  ArgBinder binder_;
};

// A host cycle-guard set as a chain: (scope or None, name) pairs and ("field", container,
// field) triples; other members can never equal a key of the walk.
struct HostSeen {
  // The strings and chain nodes sit in deques because emplace_back on a deque leaves existing
  // elements where they are. Each node points at the one before it, and a growing vector could
  // move the nodes and leave those pointers dangling.
  std::deque<std::string> texts;
  std::deque<Seen> chain;
  const Seen* last = nullptr;

  explicit HostSeen(py::handle set) {
    for (py::handle item : set) {
      if (!py::isinstance<py::tuple>(item)) continue;
      py::tuple t = py::reinterpret_borrow<py::tuple>(item);
      SeenKey key;
      // The size of the tuple decides before its content: ("field", "x") is a name `x` in a scope
      // called "field", while ("field", "c", "x") is field `x` of container `c`.
      if (t.size() == 2 && (t[0].is_none() || py::isinstance<py::str>(t[0])) &&
          py::isinstance<py::str>(t[1])) {
        key.kind = SeenKey::NAME;
        // Kept as its own flag so that a scope of None stays distinct from a scope with empty
        // text.
        key.has_scope = !t[0].is_none();
        if (key.has_scope) key.scope = texts.emplace_back(t[0].cast<std::string>());
        key.name = texts.emplace_back(t[1].cast<std::string>());
      } else if (t.size() == 3 && py::isinstance<py::str>(t[0]) &&
                 t[0].cast<std::string>() == "field" && py::isinstance<py::str>(t[1]) &&
                 py::isinstance<py::str>(t[2])) {
        key.kind = SeenKey::FIELD;
        key.scope = texts.emplace_back(t[1].cast<std::string>());
        key.name = texts.emplace_back(t[2].cast<std::string>());
      } else {
        continue;
      }
      // The initializer reads the old `last` before the assignment replaces it, which links the
      // new node to the previous one. An empty set leaves `last` null, the start of an empty
      // chain. Links follow the set's iteration order, so nothing should depend on their sequence.
      last = &chain.emplace_back(Seen{key, last});
    }
  }
};

// The trail keeps the list's order backwards: for steps [a, b], `last` is b and its link leads to
// a. A deque is needed here too, since the links are pointers to earlier elements.
struct HostVia {
  std::deque<Via> chain;
  const Via* last = nullptr;
  explicit HostVia(py::handle list) {
    for (py::handle step : list) last = &chain.emplace_back(Via{core::from_python(step), last});
  }
};

// A bad element raises TypeError with `what` in the message, instead of being skipped as HostSeen
// does with members it cannot use.
std::vector<std::string> texts_of(py::handle seq, const char* what) {
  std::vector<std::string> out;
  for (py::handle item : seq) {
    if (!py::isinstance<py::str>(item))
      throw py::type_error(std::string(what) + " must hold texts");
    out.push_back(item.cast<std::string>());
  }
  return out;
}

// The result borrows from `s`, so the optional passed in must outlive the walk; the bindings below
// hold theirs as by-value parameters for the whole call.
Scope scope_view(const std::optional<std::string>& s) {
  return s ? Scope(std::string_view(*s)) : std::nullopt;
}

}  // namespace

// Runs on a module and an index class that already exist, and adds to both.
void bind_queries(py::module_& m, CodeIndexClass& cls) {
  py::object kwarg = compile(KWARG_PATTERN, true);
  py::object kwarg_colon = compile(KWARG_COLON_PATTERN, true);
  m.attr("_KWARG_RE") = kwarg;
  m.attr("_KWARG_RE_COLON") = kwarg_colon;
  // The table holds the same two pattern objects as the attributes above, keyed by the character
  // that separates a keyword from its value.
  py::dict kwarg_res;
  kwarg_res["="] = kwarg;
  kwarg_res[":"] = kwarg_colon;
  m.attr("_KWARG_RES") = kwarg_res;
  py::set noise;
  for (std::string_view w : PY_NOISE) noise.add(to_str(w));
  m.attr("_PY_NOISE") = noise;
  m.attr("EXTERNAL_CALLS_MAX") = EXTERNAL_CALLS_MAX;
  cls.attr("_NAME_RE") = compile(NAME_PATTERN, false);

  // Registering the type is what lets pybind11 wrap the pointer that `_bind_args` returns.
  py::class_<BindArgsIterator>(m, "_BindArgsIterator")
      .def("__iter__", [](py::object self) { return self; })
      .def("__next__", &BindArgsIterator::next);
  m.def(
      "_bind_args",
      [](std::string arg_text, py::handle params, std::optional<std::string> language) {
        // `params` is checked and copied here, so a bad element raises at the call and not at the
        // first `next`. A language of None becomes empty text. Python takes ownership of the new
        // object and deletes it.
        return new BindArgsIterator(std::move(arg_text), texts_of(params, "params"),
                                    language.value_or(""));
      },
      py::arg("arg_text"), py::arg("params"), py::arg("language") = py::none(),
      py::return_value_policy::take_ownership);

  def_text_query(cls, "get_definition", "name_or_id", get_definition);
  def_text_query(cls, "profile", "name_or_id", profile);
  def_text_query(cls, "get_callers", "name_or_id", get_callers);
  def_text_query(cls, "get_hierarchy", "name_or_id", get_hierarchy);
  def_text_query(cls, "backflow", "name_or_id", backflow);
  def_text_query(cls, "forwardflow", "name_or_id", forwardflow);
  def_text_query(cls, "_scope_ids_for", "sid", scope_ids_for);
  def_text_query(cls, "_enclosing_container", "scope_id",
                 [](const CodeIndex& ix, std::string_view s) -> std::optional<std::string> {
                   // The view may point into the index's own text or the argument, so it is copied
                   // into a string before it leaves the query.
                   auto c = enclosing_container(ix, s);
                   return c ? std::optional<std::string>(*c) : std::nullopt;
                 });
  cls.def(
      "_method_names",
      [](py::handle self, std::string_view class_id) {
        // The read yields plain strings, and the Python set is built from them only after it has
        // finished.
        std::vector<std::string> names =
            read_index(self, [&](const CodeIndex& ix) { return method_names(ix, class_id); });
        py::set out;
        for (const std::string& n : names) out.add(to_str(n));
        return out;
      },
      py::arg("class_id"));
  cls.def(
      "list_external_calls",
      [](py::handle self, std::optional<std::string> name_or_id) {
        // None is passed on as nullopt, which asks for the whole codebase; the view otherwise
        // refers to this lambda's own string.
        return to_host(read_index(self, [&](const CodeIndex& ix) {
          return list_external_calls(
              ix, name_or_id ? std::optional<std::string_view>(*name_or_id) : std::nullopt);
        }));
      },
      py::arg("name_or_id") = py::none());
  cls.def(
      "call_tree",
      [](py::handle self, std::string_view name_or_id, std::string_view direction,
         bool include_candidates) {
        return to_host(read_index(self, [&](const CodeIndex& ix) {
          return call_tree(ix, name_or_id, direction, include_candidates);
        }));
      },
      py::arg("name_or_id"), py::arg("direction") = "forward",
      py::arg("include_candidates") = false);
  cls.def(
      "trace_path",
      [](py::handle self, std::string_view from, std::string_view to) {
        return to_host(
            read_index(self, [&](const CodeIndex& ix) { return trace_path(ix, from, to); }));
      },
      py::arg("from_name_or_id"), py::arg("to_name_or_id"));

  cls.def(
      "_classify_expr",
      [](py::handle, std::string_view expr) { return to_str(classify_expr(expr)); },
      py::arg("expr"));
  cls.def_static(
      "_nearest_def",
      [](py::handle seq, int64_t line) -> py::object {
        // The search runs on a converted copy, but the index it finds is applied to the caller's
        // `seq`, so the caller gets back its own object and not a copy. An empty list gives None.
        core::Value native = core::from_python(seq);
        if (!native.is_sequence()) throw py::type_error("seq must be a list of assignments");
        auto at = nearest_def(native.as_list(), line);
        return at ? py::reinterpret_borrow<py::object>(seq[py::int_(*at)])
                  : py::object(py::none());
      },
      py::arg("seq"), py::arg("line"));
  cls.def(
      "_origins_of_expr",
      [](py::handle self, std::string expr, std::optional<std::string> scope_id, int64_t line,
         int64_t depth, py::handle seen, py::handle via) {
        // Both chains are built from Python objects before the read starts, and they are declared
        // outside it so that `last` stays valid throughout the walk.
        HostSeen guard(seen);
        HostVia trail(via);
        return to_host(read_index(self, [&](const CodeIndex& ix) {
          return all_records([&](RecordSink& sink) {
            OriginWalk(ix, sink).expr(expr, scope_view(scope_id), line, depth, guard.last,
                                      trail.last);
          });
        }));
      },
      py::arg("expr"), py::arg("scope_id"), py::arg("line"), py::arg("depth"), py::arg("seen"),
      py::arg("via"));
  cls.def(
      "_origins_of_field",
      [](py::handle self, std::string container_id, std::string field, int64_t depth,
         py::handle seen, py::handle via) {
        // Unlike the name and expression steps, this one takes no line, because the field walk has
        // no line to compare with.
        HostSeen guard(seen);
        HostVia trail(via);
        return to_host(read_index(self, [&](const CodeIndex& ix) {
          return all_records([&](RecordSink& sink) {
            OriginWalk(ix, sink).field(container_id, field, depth, guard.last, trail.last);
          });
        }));
      },
      py::arg("container_id"), py::arg("field"), py::arg("depth"), py::arg("seen"), py::arg("via"));
  cls.def(
      "_origins_of_name",
      [](py::handle self, std::string name, std::optional<std::string> scope_id, int64_t line,
         int64_t depth, py::handle seen, py::handle via) {
        // A scope of None is allowed here and reaches the walk as an empty Scope.
        HostSeen guard(seen);
        HostVia trail(via);
        return to_host(read_index(self, [&](const CodeIndex& ix) {
          return all_records([&](RecordSink& sink) {
            OriginWalk(ix, sink).name(name, scope_view(scope_id), line, depth, guard.last,
                                      trail.last);
          });
        }));
      },
      py::arg("name"), py::arg("scope_id"), py::arg("line"), py::arg("depth"), py::arg("seen"),
      py::arg("via"));
  cls.def(
      "_receiver_at",
      [](py::handle self, std::string caller_id, std::string callee_id, py::handle line) {
        // The line is converted as a general value, not forced to an integer, because receiver_at
        // takes it in that form.
        core::Value at = core::from_python(line);
        return to_host(read_index(self, [&](const CodeIndex& ix) -> std::optional<std::string> {
          auto r = receiver_at(ix, caller_id, callee_id, at);
          return r ? std::optional<std::string>(*r) : std::nullopt;
        }));
      },
      py::arg("caller_id"), py::arg("callee_id"), py::arg("line"));
  cls.def(
      "_sinks_of_name",
      [](py::handle self, std::string name, std::string scope_id, int64_t line, int64_t depth,
         py::handle seen, py::handle via) {
        // Here the scope must be text: the sink walk has no case for a missing one, so None is
        // refused when the arguments are converted.
        HostSeen guard(seen);
        HostVia trail(via);
        return to_host(read_index(self, [&](const CodeIndex& ix) {
          return all_records([&](RecordSink& sink) {
            SinkWalk(ix, sink).sinks_of_name(name, scope_id, line, depth, guard.last, trail.last);
          });
        }));
      },
      py::arg("name"), py::arg("scope_id"), py::arg("line"), py::arg("depth"), py::arg("seen"),
      py::arg("via"));
}

}  // namespace murvik

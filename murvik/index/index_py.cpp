/*
 * Exposes the native index to Python as an object whose tables turn into ordinary attributes on
 * demand. The first read of a table attribute converts all the tables at once and stores them in
 * the instance's dictionary, where later reads find them directly. Queries take another path:
 * arguments are converted under the interpreter lock, the work runs without it under the shared
 * stamp lock, and the result is converted once both are settled. Observed stamps are written under
 * the exclusive stamp lock and then copied into the views that already exist.
 */
#include "murvik/index/retire.h"
#include "murvik/index/index_py.h"

#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include "core/pyconv.h"

namespace py = pybind11;

namespace murvik {

namespace {

// The length is passed along because a view need not end in a null character.
py::str to_str(std::string_view s) { return py::str(s.data(), s.size()); }

py::list to_list(const std::vector<std::string>& ids) {
  py::list out(ids.size());
  for (size_t i = 0; i < ids.size(); ++i) out[i] = to_str(ids[i]);
  return out;
}

// The reference points into the host object and is good only while that object lives.
PyCodeIndex& holder(py::handle self) { return self.cast<PyCodeIndex&>(); }

py::object path_or_none(const std::optional<std::string>& p) {
  if (!p) return py::none();
  return py::module_::import("pathlib").attr("Path")(to_str(*p));
}

py::set id_set(const std::vector<std::string>& ids) {
  py::set out;
  for (const std::string& id : ids) out.add(to_str(id));
  return out;
}

// Host views, in the documented attribute order. The three pair-keyed or set-valued
// tables travel as lists through the one conversion and are reshaped afterwards.
constexpr const char* kViews[] = {
    "enriched",
    "raw",
    "skims_full",
    "nodes",
    "edges",
    "third_party",
    "other_files",
    "source_root",
    "_markup",
    "imports_by_file",
    "callers_of",
    "callees_of",
    "edge_sites",
    "candidate_edges",
    "candidates_by_caller",
    "candidate_callers_of",
    "bases_of",
    "subclasses_of",
    "references",
    "referenced_by",
    "references_out",
    "children_of",
    "overridden_by",
    "dispatch_bases_of",
    "dispatch_hubs",
    "dispatch_callers_of",
    "dispatch_callees_of",
    "defs",
    "flow",
    "external_calls",
    "unlisted_calls",
    "unindexed",
    "skipped_dirs",
    "module_defs",
    "bindings",
    "binding_names",
    "file_lines",
    "file_language",
    "files_meta",
    "module_id_by_path",
    "mention_index",
    "_observed_node_ids",
};

// Gates attribute lookup, so an unknown name is refused before any table is converted.
bool is_view(std::string_view name) {
  for (const char* v : kViews)
    if (name == v) return true;
  return false;
}

// Every table in one core::to_python call, so rows shared between tables stay shared.
void make_views(py::handle self) {
  PyCodeIndex& h = holder(self);
  const CodeIndex& ix = *h.index;
  // Keeps stamp_observed, which takes this lock exclusively, from changing the tables while they
  // are gathered.
  std::shared_lock lock(ix.stamp_lock());
  Value all = Value::new_dict();
  core::Dict& d = all.as_dict();
  d.set("enriched", ix.enriched);
  // The native copy is needed only when the host supplied no artifact; otherwise its own object is
  // handed back below.
  if (h.raw.is_none()) d.set("raw", ix.raw);
  d.set("skims_full", ix.skims_full);
  d.set("nodes", ix.nodes);
  // Edges are keyed by a pair of ids, so they travel as (caller, callee, count) rows and become a
  // keyed dict again after the conversion.
  Value edges = Value::new_list();
  ix.edges.for_each([&](const std::string& caller, const std::string& callee, int64_t n) {
    edges.as_list().push_back(Value::new_tuple({Value(caller), Value(callee), Value(n)}));
  });
  d.set("edges", edges);
  d.set("third_party", ix.third_party);
  d.set("other_files", ix.other_files);
  d.set("imports_by_file", ix.imports_by_file);
  d.set("callers_of", ix.callers_of);
  d.set("callees_of", ix.callees_of);
  Value sites = Value::new_list();
  for (const auto& e : ix.edge_sites)
    sites.as_list().push_back(Value::new_tuple({Value(e.key.first), Value(e.key.second), e.value}));
  d.set("edge_sites", sites);
  d.set("candidate_edges", ix.candidate_edges);
  d.set("candidates_by_caller", ix.candidates_by_caller);
  d.set("candidate_callers_of", ix.candidate_callers_of);
  d.set("bases_of", ix.bases_of);
  d.set("subclasses_of", ix.subclasses_of);
  d.set("references", ix.references);
  d.set("referenced_by", ix.referenced_by);
  d.set("references_out", ix.references_out);
  d.set("children_of", ix.children_of);
  d.set("overridden_by", ix.overridden_by);
  d.set("dispatch_bases_of", ix.dispatch_bases_of);
  d.set("dispatch_callers_of", ix.dispatch_callers_of);
  d.set("dispatch_callees_of", ix.dispatch_callees_of);
  d.set("defs", ix.defs);
  d.set("flow", ix.flow);
  d.set("external_calls", ix.external_calls);
  d.set("unlisted_calls", ix.unlisted_calls);
  d.set("unindexed", ix.unindexed);
  d.set("skipped_dirs", ix.skipped_dirs);
  d.set("module_defs", ix.module_defs);
  Value bindings = Value::new_dict();
  for (const Binding& b : ix.bindings) {
    bindings.as_dict().set(b.id.as_str(),
                           Value::new_dict({{"scope", b.scope}, {"name", b.name}, {"seq", b.seq}}));
  }
  d.set("bindings", bindings);
  d.set("binding_names", ix.binding_names);
  d.set("file_lines", ix.file_lines);
  d.set("file_language", ix.file_language);
  d.set("files_meta", ix.files_meta);
  d.set("module_id_by_path", ix.module_id_by_path);
  d.set("mention_index", ix.mention_index());
  // Hubs and observed ids are copied out while the lock is held, since their Python sets are built
  // after it is released.
  std::vector<std::string> hubs;
  for (const std::string& id : ix.dispatch_hubs) hubs.push_back(id);
  std::vector<std::string> observed = ix.observed_node_ids();
  // Released before Python objects are made: that work can let another thread take the interpreter
  // lock, and if that thread then waited for the stamp lock, neither could go on.
  lock.unlock();

  py::dict views = core::to_python(all);
  // This is the instance's real dictionary, not a copy. Once a name is in it, normal lookup
  // succeeds and __getattr__ is not called for it again.
  py::dict out = self.attr("__dict__");
  // A name in kViews needs either an entry in the gathered dict or a branch of its own here;
  // otherwise the lookup in the last branch raises KeyError and every view read that triggers the
  // build fails.
  for (const char* name : kViews) {
    std::string_view n = name;
    if (n == "raw") {
      out[name] = h.raw.is_none() ? views["raw"] : h.raw;
    } else if (n == "source_root") {
      out[name] = path_or_none(ix.source_root);
    } else if (n == "_markup") {
      if (!out.contains(name)) out[name] = py::none();  // a markup query may have filled it
    } else if (n == "edges" || n == "edge_sites") {
      // A row ("a", "b", 3) becomes table[("a", "b")] = 3.
      py::dict table;
      for (py::handle row : views[name]) {
        // Borrowing does no type check; it relies on the rows having been built as tuples above.
        py::tuple t = py::reinterpret_borrow<py::tuple>(row);
        table[py::make_tuple(t[0], t[1])] = t[2];
      }
      out[name] = table;
    } else if (n == "dispatch_hubs") {
      out[name] = id_set(hubs);
    } else if (n == "_observed_node_ids") {
      out[name] = id_set(observed);
    } else {
      out[name] = views[name];
    }
  }
}

// Python calls this only after normal lookup has failed, so the cost of building the views falls
// on the first access to one of them.
py::object getattr(py::handle self, const std::string& name) {
  // AttributeError is the type that hasattr and getattr with a default expect for a missing name.
  if (!is_view(name)) {
    throw py::attribute_error("'CodeIndex' object has no attribute '" + name + "'");
  }
  make_views(self);
  return self.attr("__dict__")[name.c_str()];
}

// Brings the stamps of the host view of `nodes`, when it exists, in line with the native
// metadata of the ids an observed run touched.
void sync_stamps(py::handle self, const CodeIndex& ix, const std::vector<std::string>& touched) {
  py::dict d = self.attr("__dict__");
  if (d.contains("nodes")) {
    // The view is edited in place, so host code that already holds it or one of its rows sees the
    // new stamps.
    py::object view = d["nodes"];
    for (const std::string& id : touched) {
      py::object meta = view.attr("get")(to_str(id));
      // An id that the view lacks comes back as None and is skipped.
      if (!PyDict_Check(meta.ptr())) continue;
      // The old stamp goes first, so one that the native side no longer has does not linger. The
      // default keeps pop from raising when there was none.
      meta.attr("pop")("observed", py::none());
      const Value* native = ix.node(id);
      const Value* stamp = native ? native->get("observed") : nullptr;
      if (stamp) meta[py::str("observed")] = core::to_python(*stamp);
    }
  }
  // This set is replaced rather than edited; a reference taken earlier keeps the old ids.
  if (d.contains("_observed_node_ids")) d["_observed_node_ids"] = id_set(ix.observed_node_ids());
}

// Going through pathlib accepts both strings and path objects and normalizes the text: "src/"
// becomes "src". None stays distinct from a path, as no root at all.
std::optional<std::string> root_text(py::handle source_root) {
  if (source_root.is_none()) return std::nullopt;
  py::object p = py::module_::import("pathlib").attr("Path")(source_root);
  return py::str(p).cast<std::string>();
}

}  // namespace

CodeIndex& native_index(py::handle self) { return *holder(self).index; }

void stamp_observed(py::handle self, const Value& merged) {
  CodeIndex& ix = native_index(self);
  std::vector<std::string> touched;
  // A failure is held back until the host view has been brought in line with the ids touched
  // before it; thrown at once, it would leave the two sides disagreeing.
  std::exception_ptr failure;
  {
    // The block ends the exclusive lock before sync_stamps starts its Python work.
    std::unique_lock lock(ix.stamp_lock());
    try {
      ix.apply_observed(merged, &touched);
    } catch (...) {
      failure = std::current_exception();
    }
  }
  sync_stamps(self, ix, touched);
  if (failure) std::rethrow_exception(failure);
}

// def_text_query picks among these overloads by the type its query returns, so a query with a new
// result type needs an overload here.
py::object to_host(const Value& v) { return core::to_python(v); }
py::object to_host(const std::string& s) { return to_str(s); }
py::object to_host(const std::vector<std::string>& ids) { return to_list(ids); }
py::object to_host(const std::optional<std::string>& id) {
  // Both arms are made py::object because the conditional needs one common type.
  return id ? py::object(to_str(*id)) : py::object(py::none());
}

py::object wrap_index(std::shared_ptr<CodeIndex> index) {
  auto h = std::make_shared<PyCodeIndex>();
  h->index = std::move(index);
  // None marks a native build, which tells make_views to convert the index's own raw table.
  h->raw = py::none();
  return py::cast(h);
}

CodeIndexClass bind_code_index(py::module_& m) {
  m.attr("_ANCHOR_RE") = py::module_::import("re").attr("compile")(
      to_str(ANCHOR_PATTERN), py::int_(2 | 16));  // re.IGNORECASE | re.DOTALL
  m.def(
      "_defuse_anchors",
      [](std::string_view html) {
        std::string out;
        {
          // Only native text is handled in this block. The interpreter lock is back at its end,
          // before to_str creates a Python object.
          py::gil_scoped_release unlocked;
          out = defuse_anchors(html);
        }
        return to_str(out);
      },
      py::arg("html"));

  // dynamic_attr gives instances the __dict__ in which the views are kept; without it they could
  // not be stored.
  CodeIndexClass cls(m, "CodeIndex", py::dynamic_attr());
  cls.def(py::init([](py::object data, py::object source_root) {
            // The root and the artifact are read from Python objects, so both conversions must
            // come before the interpreter lock is released.
            std::optional<std::string> root = root_text(source_root);
            core::Value artifact = core::from_python(data);
            // The one table a map cannot do without (the others default to empty): named,
            // so that a map of the wrong kind is told apart from a broken one.
            if (artifact.is_dict() && !artifact.get("edges")) {
              PyErr_SetString(PyExc_KeyError,
                              "the map has no 'edges' table: CodeIndex needs the map artifact "
                              "the map compiler writes");
              // Carries the KeyError just set through C++ and back to the Python caller.
              throw py::error_already_set();
            }
            std::shared_ptr<CodeIndex> index;
            {
              py::gil_scoped_release unlocked;
              std::optional<std::string_view> root_view;
              // The view points into root, which outlives the build.
              if (root) root_view = *root;
              index = make_code_index(std::move(artifact), root_view);
            }
            auto h = std::make_shared<PyCodeIndex>();
            h->index = std::move(index);
            // Keeps the caller's object itself, so reading the raw attribute returns the very
            // object passed in.
            h->raw = data;
            return h;
          }),
          py::arg("data"), py::arg("source_root") = py::none());
  cls.def("__getattr__", &getattr, py::arg("name"));

  // These callbacks run inside read_index, without the interpreter lock, so they must not touch
  // Python objects.
  def_text_query(cls, "_span", "node_id",
                 [](const CodeIndex& ix, std::string_view id) { return ix.span(id); });
  def_text_query(cls, "_brief", "node_id",
                 [](const CodeIndex& ix, std::string_view id) { return ix.brief(id); });
  def_text_query(cls, "_resolve", "name_or_id",
                 [](const CodeIndex& ix, std::string_view t) { return ix.resolve(t); });
  def_text_query(cls, "_resolve_line_locator", "text", [](const CodeIndex& ix, std::string_view t) {
    return ix.resolve_line_locator(t);
  });
  def_text_query(cls, "_resolve_one", "name_or_id",
                 [](const CodeIndex& ix, std::string_view t) { return ix.resolve_one(t); });
  def_text_query(cls, "_binding_card", "bid",
                 [](const CodeIndex& ix, std::string_view b) { return ix.binding_card(b); });
  def_text_query(cls, "_binding_brief", "bid",
                 [](const CodeIndex& ix, std::string_view b) { return ix.binding_brief(b); });
  def_text_query(cls, "_resolve_binding", "name_or_id",
                 [](const CodeIndex& ix, std::string_view t) { return ix.resolve_binding(t); });
  def_text_query(cls, "linkify", "answer_html",
                 [](const CodeIndex& ix, std::string_view h) { return ix.linkify(h); });
  def_text_query(cls, "_search_one", "q",
                 [](const CodeIndex& ix, std::string_view q) { return ix.search_one(q); });
  cls.def(
      "_build_mention_index",
      [](py::handle self, py::handle files) {
        // The records become native values first, because the index is read with the interpreter
        // lock released.
        core::Value records = core::from_python(files);
        return core::to_python(read_index(self, [&](const CodeIndex& ix) {
          return ix.mention_table(ix.build_mentions(records));
        }));
      },
      py::arg("files"));
  // Goes through stamp_observed rather than read_index because it changes the index and needs the
  // exclusive lock.
  cls.def(
      "apply_observed",
      [](py::handle self, py::handle merged) { stamp_observed(self, core::from_python(merged)); },
      py::arg("merged"));
  cls.def(
      "search_symbols",
      [](py::handle self, py::handle query) {
        // The query is converted as a general value, so it is not limited to text as the
        // def_text_query methods are.
        core::Value q = core::from_python(query);
        return core::to_python(
            read_index(self, [&](const CodeIndex& ix) { return ix.search_symbols(q); }));
      },
      py::arg("query"));
  return cls;
}

}  // namespace murvik

/*
 * Gives Python a state object for the incremental update and runs it one step at a time. A step
 * turns the host's paths and records into native values, runs the native update without the
 * interpreter lock, writes the new import resolution back into the host's records and converts the
 * artifact to Python objects. Two caches in the state save conversions: one holds the native form
 * of records by path, the other the Python form of shared result parts by native identity. Reading
 * a native field of the state builds a snapshot, so changing that snapshot leaves the state as it
 * was.
 */
#include "strelka2/driver/incremental_py.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/pyconv.h"
#include "strelka2/driver/external_calls.h"
#include "strelka2/driver/incremental.h"
#include "strelka2/resolve/record_access.h"

namespace py = pybind11;

namespace strelka2 {
namespace {

using core::Value;

// `keys` lists the names in this order. `__setitem__` refuses each of them, so a host key can
// never stand in for a native field.
constexpr const char* STATE_KEYS[] = {
    "meta", "frag", "post", "import_sig", "ancestry_raw", "instance_frag", "class_bases_prev"};

py::object text(std::string_view s) { return core::to_python(Value(s)); }

std::string host_text(py::handle h, const char* what) {
  if (!PyUnicode_Check(h.ptr())) throw py::type_error(std::string(what) + " must be str");
  return core::from_python(h).as_str();
}

TextSet text_set(py::handle items, const char* what) {
  TextSet out;
  for (py::handle h : py::iter(items)) out.insert(host_text(h, what));
  return out;
}

// Sorts pointers rather than copies of the strings; they stay valid because `items` does not
// change meanwhile. The elements are then inserted in byte order, however the TextSet iterates.
py::set py_set(const TextSet& items) {
  std::vector<const std::string*> sorted;
  for (const std::string& s : items) sorted.push_back(&s);
  std::sort(sorted.begin(), sorted.end(), [](auto* a, auto* b) { return *a < *b; });
  py::set out;
  for (const std::string* s : sorted) out.add(text(*s));
  return out;
}

py::tuple py_tuple(const std::vector<std::string>& items) {
  py::tuple out(items.size());
  for (size_t i = 0; i < items.size(); ++i) out[i] = text(items[i]);
  return out;
}

[[noreturn]] void raise_record_error(const RecordError& e) {
  if (e.kind() == RecordError::Kind::missing_key) throw py::key_error(e.key());
  throw py::type_error(e.what());
}

py::dict meta_object(const CouplingMeta& m) {
  py::dict d;
  d["def_names"] = py_set(m.def_names);
  d["member_names"] = py_set(m.member_names);
  d["referenced"] = py_set(m.referenced);
  d["language"] = text(m.language);
  return d;
}

py::dict fragment_object(const Fragment& f) {
  py::dict edges, refs;
  for (const auto& e : f.edges)
    edges[py::make_tuple(text(e.key.first), text(e.key.second))] = core::to_python(e.value);
  for (const ReferenceEntry& r : f.refs) {
    py::list lines;
    for (int64_t l : r.lines) lines.append(l);
    refs[py::make_tuple(text(r.key.scope), text(r.key.symbol), text(r.key.kind))] = lines;
  }
  py::dict d;
  d["edges"] = edges;
  d["refs"] = refs;
  d["external"] = core::to_python(f.external);
  d["defs"] = core::to_python(f.defs);
  d["flow"] = core::to_python(f.flow);
  return d;
}

py::dict instance_object(const InstanceOf& frag) {
  py::dict out;
  for (const auto& scope : frag) {
    py::dict vars;
    for (const auto& var : scope.value) {
      py::list intervals;
      for (const TypedInterval& iv : var.value) {
        py::dict d;
        d["type"] = text(iv.type);
        d["start_line"] = iv.start_line;
        d["end_line"] = iv.end_line ? py::object(py::int_(*iv.end_line)) : py::object(py::none());
        intervals.append(d);
      }
      vars[text(var.key)] = intervals;
    }
    out[text(scope.key)] = vars;
  }
  return out;
}

// Python dicts keep insertion order, so adding the keys sorted gives the same iteration order
// whatever order the native map has.
template <class T, class F>
py::dict by_key(const ByCacheKey<T>& map, F&& convert) {
  std::vector<const std::string*> keys;
  for (const auto& [k, _] : map) keys.push_back(&k);
  std::sort(keys.begin(), keys.end(), [](auto* a, auto* b) { return *a < *b; });
  py::dict out;
  for (const std::string* k : keys) out[text(*k)] = convert(map.find(*k)->second);
  return out;
}

// The state as the host holds it: the native state, the host's own keys (its stat keys)
// as the very objects it stored, and the native form of each pristine record it passed,
// so that an unchanged record is not converted again at every step.
class PyIncrementalState {
 public:
  IncrementalState native;
  py::dict extras;

  struct Mirror {
    // Held as an object, not a bare address, so that the `is` test in `apply` cannot match a new
    // record placed where a freed one was.
    py::object record;
    Value value;
  };
  ByCacheKey<Mirror> mirrors;

 private:
  // Keyed by the native object's identity; holding the object keeps that identity from
  // being reused while the entry lives.
  struct Converted {
    Value native;
    py::object host;
    // The number of the `convert` call that last used the entry; entries the current call did not
    // use are erased at its end.
    uint64_t generation;
  };
  std::unordered_map<const void*, Converted> memo_;
  uint64_t generation_ = 0;

  // A value without an identity cannot be recognised later, so it is converted afresh. Otherwise
  // the first call stores the Python object, and later calls return that same object for as long
  // as every result in between used it.
  py::object shared(const Value& v) {
    const void* id = v.identity();
    if (!id) return core::to_python(v);
    auto it = memo_.find(id);
    if (it == memo_.end()) it = memo_.emplace(id, Converted{v, core::to_python(v), 0}).first;
    // New entries start at 0 and are stamped here like old ones; without the stamp the sweep in
    // `convert` would drop an entry still in use.
    it->second.generation = generation_;
    return it->second.host;
  }

 public:
  static bool known(const std::string& key) {
    return std::find_if(std::begin(STATE_KEYS), std::end(STATE_KEYS),
                        [&](const char* k) { return key == k; }) != std::end(STATE_KEYS);
  }

  bool has(const std::string& key) const {
    // This field is optional and counts as present only once set; the other native keys are
    // present even while their maps are empty.
    if (key == "class_bases_prev") return native.class_bases_prev.has_value();
    return known(key) || extras.contains(text(key));
  }

  // A snapshot of a native field; the host's own keys as stored.
  py::object get(const std::string& key) const {
    const IncrementalState& s = native;
    if (key == "meta") return by_key(s.meta, meta_object);
    if (key == "frag") return by_key(s.frag, fragment_object);
    if (key == "post") return by_key(s.post, [](const Value& v) { return core::to_python(v); });
    if (key == "import_sig")
      return by_key(s.import_sig, [](const ImportSig& sig) {
        py::tuple out(sig.size());
        for (size_t i = 0; i < sig.size(); ++i) out[i] = py_tuple(sig[i]);
        return out;
      });
    if (key == "ancestry_raw")
      return by_key(s.ancestry_raw, [](const RawAncestry& a) {
        py::set ids;
        for (const std::string& id : a.class_ids) ids.add(text(id));
        py::dict raw;
        for (const auto& e : a.raw) {
          py::list names;
          for (const std::string& n : e.value.names) names.append(text(n));
          raw[text(e.key)] = py::make_tuple(text(e.value.file_path), names);
        }
        return py::make_tuple(ids, raw);
      });
    if (key == "instance_frag") return by_key(s.instance_frag, instance_object);
    if (key == "class_bases_prev" && s.class_bases_prev) {
      py::dict out;
      for (const auto& e : *s.class_bases_prev) out[text(e.key)] = py_tuple(e.value);
      return out;
    }
    // An unset `class_bases_prev` also ends up here and raises KeyError, since `__setitem__` keeps
    // that name out of `extras`.
    py::object k = text(key);
    if (!extras.contains(k)) throw py::key_error(key);
    return extras[k];
  }

  // The host form of a result. Its parts that earlier results shared natively (records,
  // edge rows, per-scope lists and maps) become the host objects made for them then:
  // converting only what changed keeps an update cheap on the host's side too. Objects
  // no longer part of a result are let go.
  py::object convert(const Value& artifact) {
    // Must come before the first `shared` call. With the counter now at 3, a part last used in
    // call 2 still has generation 2 and is dropped by the sweep below, while a part used now is
    // stamped 3.
    ++generation_;
    py::dict out;
    for (const auto& [key, v] : artifact.as_dict()) {
      if (key == "files" || key == "edges") {
        const core::List& items = v.as_list();
        py::list list(items.size());
        for (size_t i = 0; i < items.size(); ++i) list[i] = shared(items[i]);
        out[text(key)] = list;
      } else if (key == "external_calls" || key == "defs" || key == "flow") {
        py::dict table;
        for (const auto& [scope, part] : v.as_dict()) table[text(scope)] = shared(part);
        out[text(key)] = table;
      } else {
        out[text(key)] = core::to_python(v);
      }
    }
    for (auto it = memo_.begin(); it != memo_.end();)
      it = it->second.generation == generation_ ? std::next(it) : memo_.erase(it);
    return out;
  }

  py::list keys() const {
    py::list out;
    for (const char* k : STATE_KEYS)
      if (has(k)) out.append(text(k));
    for (auto item : extras) out.append(item.first);
    return out;
  }
};

// One step: copy the arguments into native form, refresh the record mirrors, run the update, copy
// the import marks back, convert the result. Host objects are touched only before and after the
// native call.
py::object apply(PyIncrementalState& st, py::handle ordered_paths, py::handle pristine_by_path,
                 py::handle changed_in, py::handle deleted_in, py::handle root_str) {
  std::vector<std::string> ordered;
  for (py::handle h : py::iter(ordered_paths)) ordered.push_back(host_text(h, "a path key"));
  const TextSet changed = text_set(changed_in, "a path key");
  const TextSet deleted = text_set(deleted_in, "a path key");
  const std::string root = host_text(root_str, "root_str");

  // The native records, converted again only for changed keys and replaced objects.
  core::Dict records;
  records.reserve(ordered.size());
  auto take = [&](const std::string& key) {
    if (records.contains(key)) return;
    // `PyObject_GetItem` returns a new reference, hence the steal, and works for any mapping type.
    // On failure it returns null with the Python error set, which is rethrown unchanged.
    py::object obj = py::reinterpret_steal<py::object>(
        PyObject_GetItem(pristine_by_path.ptr(), text(key).ptr()));
    if (!obj) throw py::error_already_set();
    auto it = st.mirrors.find(key);
    // A key in `changed` is converted again even when the object is the same one: a record edited
    // in place keeps its identity, so the `is` test alone would miss the edit.
    if (it == st.mirrors.end() || changed.contains(key) || !it->second.record.is(obj))
      it = st.mirrors.insert_or_assign(key, PyIncrementalState::Mirror{obj, core::from_python(obj)})
               .first;
    records.set(key, it->second.value);
  };
  for (const std::string& key : ordered) take(key);
  // Changed keys outside the walk get a record as well. A key missing from `pristine_by_path`
  // raises in one of these loops, before the native state is touched.
  for (const std::string& key : changed) take(key);
  for (auto it = st.mirrors.begin(); it != st.mirrors.end();)
    it = records.contains(it->first) ? std::next(it) : st.mirrors.erase(it);

  ApplyReport report;
  Value artifact;
  try {
    // Nothing inside this block may touch a Python object. The lock is taken again when the block
    // is left, also by an exception, so the handler below runs with it held.
    py::gil_scoped_release unlocked;
    artifact = incremental_apply(st.native, ordered, records, changed, deleted, root, &report);
  } catch (const RecordError& e) {
    raise_record_error(e);
  }

  // The host's pristine records keep the new import resolution, as the native ones do.
  for (const std::string& key : report.imports_resolved) {
    // Each reported key must have a mirror, as the lookup is used unchecked. The marks the update
    // set on the records are read through the mirror's value, so the two must share their data.
    const PyIncrementalState::Mirror& m = st.mirrors.find(key)->second;
    py::sequence imports = m.record["imports"];
    const core::List& native_imports = m.value.get("imports")->as_list();
    // Stops at the shorter list, so a host list of another length is not indexed past its end.
    for (size_t i = 0; i < native_imports.size() && i < static_cast<size_t>(py::len(imports));
         ++i) {
      py::object imp = imports[i];
      // Written into the host's own import entries without replacing the record object: the next
      // step's identity test still holds, and the mirror, which has the same marks, can be reused.
      imp["resolved"] = core::to_python(*native_imports[i].get("resolved"));
      imp["local_intent"] = core::to_python(*native_imports[i].get("local_intent"));
    }
  }
  return st.convert(artifact);
}

}  // namespace

void bind_incremental(py::module_& m) {
  m.attr("_IDENT_TOKEN_RE") =
      py::module_::import("re").attr("compile")(text(IDENT_TOKEN_RE_PATTERN));
  py::list cohort;
  for (std::string_view l : COHORT_LANGS) cohort.append(text(l));
  m.attr("_COHORT_LANGS") = py::frozenset(cohort);

  m.def(
      "_file_coupling_meta",
      [](py::handle record) {
        Value r = core::from_python(record);
        try {
          return meta_object(file_coupling_meta(r));
        } catch (const RecordError& e) {
          raise_record_error(e);
        }
      },
      py::arg("record"),
      "The file's coupling meta: def_names, member_names and referenced (sets), language.");

  py::class_<PyIncrementalState>(m, "IncrementalState",
                                 "The incremental update's state; only this module reads it.")
      .def("__getitem__", &PyIncrementalState::get, py::arg("key"))
      .def(
          "__setitem__",
          [](PyIncrementalState& s, const std::string& key, py::object value) {
            if (PyIncrementalState::known(key))
              throw py::key_error(key + " belongs to the incremental update");
            s.extras[text(key)] = value;
          },
          py::arg("key"), py::arg("value"))
      .def(
          "__contains__",
          [](const PyIncrementalState& s, py::handle key) {
            // A key that is not a str gives False rather than a TypeError.
            return py::isinstance<py::str>(key) && s.has(key.cast<std::string>());
          },
          py::arg("key"))
      .def(
          "get",
          [](const PyIncrementalState& s, const std::string& key, py::object fallback) {
            // Asking `has` first makes an unset `class_bases_prev` give the fallback instead of a
            // KeyError.
            return s.has(key) ? s.get(key) : fallback;
          },
          py::arg("key"), py::arg("default") = py::none())
      .def("keys", &PyIncrementalState::keys)
      // The rest of the read-only mapping protocol, over the keys in their documented order.
      .def("__iter__", [](const PyIncrementalState& s) { return py::iter(s.keys()); })
      .def("__len__", [](const PyIncrementalState& s) { return py::len(s.keys()); })
      .def("values",
           [](const PyIncrementalState& s) {
             py::list out;
             for (py::handle k : s.keys()) out.append(s.get(k.cast<std::string>()));
             return out;
           })
      .def("items", [](const PyIncrementalState& s) {
        py::list out;
        for (py::handle k : s.keys())
          out.append(py::make_tuple(k, s.get(k.cast<std::string>())));
        return out;
      });
  // Registration makes `isinstance(state, Mapping)` true but adds no methods, so `get`, `keys`,
  // `values` and `items` need their own definitions above. The type is looked up on the module, so
  // this must follow the class definition.
  py::module_::import("collections.abc").attr("Mapping").attr("register")(m.attr("IncrementalState"));

  m.def(
      "incremental_state", [] { return PyIncrementalState(); },
      "A fresh, empty incremental state.");
  m.def("incremental_apply", &apply, py::arg("state"), py::arg("ordered_paths"),
        py::arg("pristine_by_path"), py::arg("changed"), py::arg("deleted"), py::arg("root_str"),
        "The artifact core after re-resolving only the files the change affects; updates "
        "state, and the pristine records' imports, in place. Parts unchanged since the last "
        "call are the objects of the last result: treat results as read-only.");
}

}  // namespace strelka2

/*
 * Exposes the import, symbol-index and class-ancestry passes to Python through pybind11. A wrapper
 * over records copies the keys its pass reads into core values and runs the pass on those copies
 * inside run_native. It then returns new Python objects or writes the result into the containers
 * the caller gave, so the host's data is touched only before and after the native step. The
 * ancestry resolver instead converts its tables once and hands back a callable over them.
 * bind_resolve gives the wrappers their Python names.
 */
#include "strelka2/resolve/resolve_py.h"

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/pyconv.h"
#include "strelka2/resolve/host_values_py.h"
#include "strelka2/resolve/class_ancestry.h"
#include "strelka2/resolve/import_resolution.h"
#include "strelka2/resolve/name_bindings.h"
#include "strelka2/resolve/record_access.h"
#include "strelka2/resolve/symbol_indexes.h"

namespace py = pybind11;

namespace strelka2 {
namespace {

using namespace py_host;

// ---- host values in and out ------------------------------------------------------------

py::list texts(const std::vector<std::string>& items) {
  py::list out(items.size());
  for (size_t i = 0; i < items.size(); ++i) out[i] = text(items[i]);
  return out;
}

// A tuple because the pairs serve as dict keys and set members, which have to be hashable.
py::tuple pair(std::string_view a, std::string_view b) { return py::make_tuple(text(a), text(b)); }

// A record holding only the keys one pass reads (absent keys stay absent, so the pass
// reports them as the host would), so that a pass never converts a whole record.
core::Value light_record(py::handle rec, std::initializer_list<const char*> keys) {
  // reinterpret_borrow checks nothing, so the type test has to come first.
  if (!PyDict_Check(rec.ptr())) throw py::type_error("a per-file record must be a dict");
  // The qualifier matters: unqualified, the name would find this function itself and recurse.
  return py_host::light_record(py::reinterpret_borrow<py::dict>(rec), keys);
}

core::List light_records(py::handle results, std::initializer_list<const char*> keys) {
  core::List out;
  for (py::handle rec : results) out.push_back(light_record(rec, keys));
  return out;
}

// Empty when the language is absent or no text. The view points into `light` and must not outlive
// it.
std::string_view language_of(const core::Value& light) {
  const core::Value* l = light.get("language");
  return l && l->is_str() ? std::string_view(l->as_str()) : std::string_view();
}

// ---- import resolution -----------------------------------------------------------------

// The host's import records of one record beside light copies holding their `source`.
struct ImportView {
  core::Value record;
  // host_imports[i] is the host object behind import i of the record; write_back relies on the two
  // lists having the same order.
  std::vector<py::object> host_imports;
};

ImportView import_view(py::handle rec) {
  ImportView v{light_record(rec, {"path", "language"}), {}};
  py::dict d = py::reinterpret_borrow<py::dict>(rec);
  if (!d.contains("imports")) return v;
  py::object imps = d["imports"];
  if (!PyList_Check(imps.ptr()) && !PyTuple_Check(imps.ptr())) {
    // Another kind of value is converted whole, so that the pass itself meets it. No host imports
    // are collected in this case.
    v.record.as_dict().set("imports", core::from_python(imps));
    return v;
  }
  core::List light;
  for (py::handle imp : imps) {
    v.host_imports.push_back(py::reinterpret_borrow<py::object>(imp));
    if (!PyDict_Check(imp.ptr())) {
      // The placeholder keeps the light list in step with host_imports.
      light.emplace_back();  // reported as a record defect
      continue;
    }
    light.push_back(light_record(imp, {"source"}));
  }
  v.record.as_dict().set("imports", core::Value::new_list(std::move(light)));
  return v;
}

// Needs the pass to have run, since it reads the `resolved` and `local_intent` the pass put on the
// light imports. Just these two keys of each host import are set; its other keys stay as they
// were.
void write_back(const ImportView& v) {
  const core::List& light = v.record.get("imports")->as_list();
  for (size_t i = 0; i < v.host_imports.size(); ++i) {
    const core::Value& imp = light[i];
    py::list resolved;
    for (const core::Value& p : imp.get("resolved")->as_list()) resolved.append(text(p.as_str()));
    v.host_imports[i]["resolved"] = resolved;
    v.host_imports[i]["local_intent"] = py::bool_(imp.get("local_intent")->as_bool());
  }
}

void py_resolve_imports(py::handle results) {
  std::vector<ImportView> views;
  core::List records;
  for (py::handle rec : results) {
    views.push_back(import_view(rec));
    // The record in `records` and the one in the view share their dict, so what the pass sets on
    // the first is what write_back reads from the second.
    records.push_back(views.back().record);
  }
  run_native([&] { resolve_imports(records); });
  // Writing starts after the whole pass has succeeded, so an exception from the pass leaves the
  // host's imports unchanged.
  for (const ImportView& v : views) write_back(v);
}

void py_resolve_imports_one(py::handle r, py::handle by_path, py::handle by_stem,
                            py::handle by_dir) {
  // The host's maps are copied entry by entry into native ones, so the cost of a call grows with
  // the whole record set even though one record is resolved.
  ImportPathMaps maps;
  for (py::handle p : by_path) maps.add_to_by_path(host_text(p, "a path of by_path"));
  auto add_lists = [](py::handle table, auto add) {
    // The table has to be a real dict, as reinterpret_borrow does not check it.
    for (auto item : py::reinterpret_borrow<py::dict>(table)) {
      std::string key = host_text(item.first, "a key of the path maps");
      for (py::handle p : item.second) add(key, host_text(p, "a path of the path maps"));
    }
  };
  add_lists(by_stem,
            [&](const std::string& k, const std::string& p) { maps.add_to_by_stem(k, p); });
  add_lists(by_dir, [&](const std::string& k, const std::string& p) { maps.add_to_by_dir(k, p); });
  ImportView v = import_view(r);
  run_native([&] { resolve_imports_one(v.record, maps); });
  write_back(v);
}

// ---- tables out --------------------------------------------------------------------------

py::dict ids_by_name_to_py(const IdsByName& t) {
  py::dict out;
  for (const auto& e : t) out[text(e.key)] = texts(e.value.ids());
  return out;
}

NameBindings name_bindings_from_py(py::handle table) {
  NameBindings out;
  for (auto file : py::reinterpret_borrow<py::dict>(table)) {
    // Indexing creates the file's entry, so a file without bindings is kept with an empty table.
    auto& names = out[host_text(file.first, "a path")];
    for (auto b : py::reinterpret_borrow<py::dict>(file.second)) {
      py::sequence p = py::reinterpret_borrow<py::sequence>(b.second);
      names.set(host_text(b.first, "a name"),
                BoundName{host_text(p[0], "a bound path"), host_text(p[1], "a bound name")});
    }
  }
  return out;
}

// The class ids a host set holds, ordered as the records' walk meets them (the order the
// batch pass fills the set in), any others after them in sorted order.
IdSet class_ids_from_py(py::handle class_ids, const core::List& records) {
  std::unordered_set<std::string> members;
  for (py::handle id : class_ids) members.insert(host_text(id, "a class id"));
  IdSet walked;
  RawExtendsMap unused;
  // The walk covers the records that carry a structure; the base names it collects along the way
  // are discarded.
  for (const core::Value& r : records)
    if (r.get("structure")) collect_raw_extends(r, walked, unused);
  IdSet out;
  // With host ids {a, b, z} and a walk meeting z, b, q, this adds z and b; q is no member, and a
  // follows from the sorted rest.
  for (const std::string& id : walked)
    if (members.count(id)) out.add(id);
  std::vector<std::string> rest;
  for (const std::string& id : members)
    if (!out.contains(id)) rest.push_back(id);
  // Iteration order of an unordered_set is unspecified; sorting gives the ids the walk did not
  // meet a fixed order.
  std::sort(rest.begin(), rest.end());
  for (const std::string& id : rest) out.add(id);
  return out;
}

ClassBases class_bases_from_py(py::handle table) {
  ClassBases out;
  for (auto item : py::reinterpret_borrow<py::dict>(table)) {
    std::vector<std::string>& bases = out[host_text(item.first, "a class id")];
    for (py::handle id : item.second) bases.push_back(host_text(id, "a base id"));
  }
  return out;
}

py::set links_to_py(const LinkSet& links) {
  py::set out;
  for (const StrPair& l : links) out.add(pair(l.first, l.second));
  return out;
}

// Records for the ancestry passes: structure only where the ruby merge walks it.
core::List ancestry_records(py::handle results, bool with_all_structures) {
  core::List out;
  for (py::handle rec : results) {
    core::Value light = light_record(rec, {"path", "language", "_impl_types", "imports"});
    py::dict d = py::reinterpret_borrow<py::dict>(rec);
    // With with_all_structures false, only Ruby records carry a structure, and the trees of the
    // others are not converted.
    if (d.contains("structure") && (with_all_structures || language_of(light) == "ruby"))
      light.as_dict().set("structure", core::from_python(d["structure"]));
    if (with_all_structures && d.contains("_scope_defs")) {
      py::object sd = d["_scope_defs"];
      if (PyDict_Check(sd.ptr()) && py::reinterpret_borrow<py::dict>(sd).contains("<module>")) {
        // Only the "<module>" part of the scope definitions is copied; other scopes are left out.
        core::Value module = core::Value::new_dict();
        module.as_dict().set("<module>", core::from_python(sd["<module>"]));
        light.as_dict().set("_scope_defs", module);
      }
    }
    out.push_back(light);
  }
  return out;
}

// ---- the module names --------------------------------------------------------------------

py::tuple py_build_symbol_indexes(py::handle results) {
  core::List records;
  for (py::handle rec : results) {
    core::Value light =
        light_record(rec, {"path", "language", "structure", "_static_fns", "_impl_types"});
    // C++ records alone also carry their imports here; for other languages the list is not
    // converted.
    if (language_of(light) == "cpp") {
      py::dict d = py::reinterpret_borrow<py::dict>(rec);
      if (d.contains("imports")) light.as_dict().set("imports", core::from_python(d["imports"]));
    }
    records.push_back(light);
  }
  SymbolIndexes t;
  run_native([&] { t = build_symbol_indexes(records); });
  py::dict nodes, members;
  for (const auto& e : t.nodes)
    nodes[text(e.key)] = e.value ? py::object(text(*e.value)) : py::none();
  for (const auto& e : t.members) members[pair(e.key.first, e.key.second)] = text(e.value);
  py::set statics;
  for (const std::string& id : t.static_ids) statics.add(text(id));
  return py::make_tuple(nodes, ids_by_name_to_py(t.top_level_by_name), members,
                        ids_by_name_to_py(t.top_level_classes), statics);
}

// Appends each id to the host's list under `name` unless it holds it already.
void merge_ids(py::handle host, const IdsByName& part) {
  for (const auto& e : part) {
    // setdefault returns the list stored in the host's dict, and py::list around a real list
    // refers to that same object, so the appends below land in the host's table.
    py::list list = host.attr("setdefault")(text(e.key), py::list());
    for (const std::string& id : e.value) {
      py::str s = text(id);
      if (!list.contains(s)) list.append(s);
    }
  }
}

void py_index_file_symbols(py::handle f, py::handle nodes, py::handle top_level_by_name,
                           py::handle members, py::handle top_level_classes,
                           py::handle static_ids) {
  core::Value record =
      light_record(f, {"path", "language", "structure", "_static_fns", "_impl_types"});
  // The record's symbols are gathered in tables of their own and reach the host's only once the
  // pass has returned, so a failing record adds nothing.
  SymbolIndexes part;
  run_native([&] { index_file_symbols(record, part); });
  // Nodes and members replace an entry with the same key, while the id lists are merged.
  for (const auto& e : part.nodes)
    nodes[text(e.key)] = e.value ? py::object(text(*e.value)) : py::none();
  merge_ids(top_level_by_name, part.top_level_by_name);
  for (const auto& e : part.members) members[pair(e.key.first, e.key.second)] = text(e.value);
  merge_ids(top_level_classes, part.top_level_classes);
  for (const std::string& id : part.static_ids) static_ids.attr("add")(text(id));
}

py::dict py_build_module_aliases(py::handle results) {
  core::List records = light_records(results, {"path", "language", "imports"});
  ModuleAliases t;
  run_native([&] { t = build_module_aliases(records); });
  py::dict out;
  for (const auto& file : t) {
    py::dict aliases;
    for (const auto& a : file.value) aliases[text(a.key)] = text(a.value);
    out[text(file.key)] = aliases;
  }
  return out;
}

py::dict py_build_name_bindings(py::handle results) {
  core::List records = light_records(results, {"path", "language", "imports"});
  NameBindings t;
  run_native([&] { t = build_name_bindings(records); });
  py::dict out;
  for (const auto& file : t) {
    py::dict names;
    for (const auto& b : file.value) names[text(b.key)] = pair(b.value.path, b.value.name);
    out[text(file.key)] = names;
  }
  return out;
}

void py_collect_raw_extends(py::handle f, py::handle class_ids, py::handle raw) {
  core::Value record = light_record(f, {"path", "structure"});
  IdSet ids;
  RawExtendsMap part;
  run_native([&] { collect_raw_extends(record, ids, part); });
  for (const std::string& id : ids) class_ids.attr("add")(text(id));
  for (const auto& e : part) {
    py::str key = text(e.key);
    // A class met before keeps its file path and gains only the names it lacks: ["A"] merged with
    // ["A", "B"] gives ["A", "B"].
    if (raw.attr("__contains__")(key).cast<bool>()) {
      // The second item has to be a list: from another sequence py::list would build a copy, and
      // the appended names would be lost.
      py::list names = py::reinterpret_borrow<py::sequence>(raw[key])[1];
      for (const std::string& n : e.value.names) {
        py::str s = text(n);
        if (!names.contains(s)) names.append(s);
      }
    } else {
      raw[key] = py::make_tuple(text(e.value.file_path), texts(e.value.names));
    }
  }
}

// `resolve_base` with the tables it closes over, converted once.
struct ResolverTables {
  IdsByName classes;
  NameBindings bindings;
  ModuleDefs defs;
};

py::cpp_function py_make_ancestry_resolver(py::handle top_level_classes, py::handle name_bindings,
                                           py::handle module_defs) {
  // Shared ownership keeps the tables alive for as long as Python holds the returned callable,
  // after this function has ended.
  auto tables = std::make_shared<ResolverTables>();
  tables->classes = ids_by_name_from_py(top_level_classes);
  tables->bindings = name_bindings_from_py(name_bindings);
  for (auto item : py::reinterpret_borrow<py::dict>(module_defs))
    tables->defs.set(host_text(item.first, "a path"), core::from_python(item.second));
  return py::cpp_function(
      [tables](py::handle name, const std::string& file_path, py::handle cls_id) -> py::object {
        // None for the name or the class id is passed on as an empty text.
        std::string base = name.is_none() ? std::string() : host_text(name, "a base name");
        std::string self = cls_id.is_none() ? std::string() : host_text(cls_id, "a class id");
        AncestryResolver resolver(tables->classes, tables->bindings, tables->defs);
        std::string_view id = resolver.resolve_base(base, file_path, self);
        // An empty id means that no base was resolved and becomes None.
        return id.empty() ? py::none() : py::object(text(id));
      },
      py::name("resolve_base"), py::arg("name"), py::arg("file_path"),
      py::arg("cls_id") = py::none());
}

py::set py_merge_ancestry_links(py::handle results, py::handle class_ids, py::handle class_bases,
                                py::handle top_level_classes) {
  core::List records = ancestry_records(results, false);
  // The records hold structures for Ruby only, so class ids of other languages come in the sorted
  // part.
  IdSet ids = class_ids_from_py(class_ids, records);
  ClassBases bases = class_bases_from_py(class_bases);
  IdsByName classes = ids_by_name_from_py(top_level_classes);
  LinkSet links;
  // The merge works on converted copies; the returned links carry the change back to the host's
  // class_bases.
  run_native([&] { links = merge_ancestry_links(records, ids, bases, classes); });
  // Each link is one partner appended, in the order the merge appended them.
  for (const StrPair& l : links) {
    // setdefault covers a class that had no bases yet, and an existing list is extended in place.
    py::list list = class_bases.attr("setdefault")(text(l.first), py::list());
    list.append(text(l.second));
  }
  return links_to_py(links);
}

py::tuple py_build_class_ancestry(py::handle results, py::handle top_level_classes,
                                  py::handle name_bindings) {
  // Structures of every language are loaded here, unlike for the merge alone, since the class ids
  // and bases are built from the records rather than taken from the host.
  core::List records = ancestry_records(results, true);
  IdsByName classes = ids_by_name_from_py(top_level_classes);
  NameBindings bindings = name_bindings_from_py(name_bindings);
  ClassAncestry a;
  run_native([&] { a = build_class_ancestry(records, classes, bindings); });
  py::set ids;
  for (const std::string& id : a.class_ids) ids.add(text(id));
  py::dict bases;
  for (const auto& e : a.class_bases) bases[text(e.key)] = texts(e.value);
  return py::make_tuple(ids, bases, links_to_py(a.merged_links));
}

}  // namespace

// The py::arg names belong to the Python interface, as callers may pass arguments by keyword.
// Their order has to match each wrapper's parameters, since pybind11 pairs them by position.
void bind_resolve(py::module_& m) {
  m.def("resolve_imports", &py_resolve_imports, py::arg("results"),
        "Sets `resolved` and `local_intent` on every import record of the records, in place.");
  m.def("_resolve_imports_one", &py_resolve_imports_one, py::arg("r"), py::arg("by_path"),
        py::arg("by_stem"), py::arg("by_dir"),
        "Resolves one record's imports against path maps built over the whole record set.");
  m.def("build_module_aliases", &py_build_module_aliases, py::arg("results"),
        "Per file, each whole-module alias -> the one imported file.");
  m.def("build_name_bindings", &py_build_name_bindings, py::arg("results"),
        "Per file, each imported local name -> (imported file, the name in that file).");
  m.def("build_symbol_indexes", &py_build_symbol_indexes, py::arg("results"),
        "(nodes, top_level_by_name, members_by_parent_and_name, top_level_classes_by_name, "
        "static_ids) of the codebase.");
  m.def("_index_file_symbols", &py_index_file_symbols, py::arg("f"), py::arg("nodes"),
        py::arg("top_level_by_name"), py::arg("members_by_parent_and_name"),
        py::arg("top_level_classes_by_name"), py::arg("static_ids"),
        "Adds one record's symbols to the tables given.");
  m.def("_collect_raw_extends", &py_collect_raw_extends, py::arg("f"), py::arg("class_ids"),
        py::arg("raw"), "Adds one record's class ids and declared base names.");
  m.def("_make_ancestry_resolver", &py_make_ancestry_resolver, py::arg("top_level_classes"),
        py::arg("name_bindings"), py::arg("module_defs"),
        "resolve_base(name, file_path, cls_id=None) over these tables.");
  m.def("_merge_ancestry_links", &py_merge_ancestry_links, py::arg("results"), py::arg("class_ids"),
        py::arg("class_bases"), py::arg("top_level_classes"),
        "Links the declarations of one logical type in class_bases; returns the links added.");
  m.def("build_class_ancestry", &py_build_class_ancestry, py::arg("results"),
        py::arg("top_level_classes"), py::arg("name_bindings"),
        "(class_ids, class_bases, merged_links) of the codebase.");
}

}  // namespace strelka2

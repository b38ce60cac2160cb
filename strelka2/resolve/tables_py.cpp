/*
 * Exposes the resolve passes to Python, turning dictionaries into native values and results back
 * again. A wrapper makes light native copies holding just the keys its pass reads, runs the pass
 * on those, and where the pass has side effects carries them over to the host's own dictionaries:
 * call marks are copied, consumed keys are deleted. Whole-codebase functions take a series of
 * records; per-file counterparts take one record and ready-made tables. `bind_tables` registers
 * the functions on the module, together with limits and regular expressions for the host.
 */
#include "strelka2/resolve/tables_py.h"

#include <initializer_list>
#include <string>
#include <vector>

#include "core/pyconv.h"
#include "strelka2/resolve/host_values_py.h"
#include "strelka2/driver/external_calls.h"
#include "strelka2/driver/third_party.h"
#include "strelka2/resolve/call_edges.h"
#include "strelka2/resolve/ctor_locals.h"
#include "strelka2/resolve/inheritance.h"
#include "strelka2/resolve/record_access.h"
#include "strelka2/resolve/references.h"
#include "strelka2/resolve/scope_tables.h"

namespace py = pybind11;

namespace strelka2 {
namespace {

using namespace py_host;

// ---- host values in and out ------------------------------------------------------------

// The host's records beside native copies of only the keys a pass reads (an absent key
// stays absent, so the pass reports it as the host would).
struct Records {
  // Both vectors run in step: index i is the same record in each, and the write-back helpers
  // depend on it.
  std::vector<py::dict> hosts;
  core::List natives;
};

Records records_of(py::handle results, std::initializer_list<const char*> keys) {
  Records out;
  for (py::handle rec : results) {
    out.hosts.push_back(as_dict(rec, "a per-file record"));
    out.natives.push_back(light_record(out.hosts.back(), keys));
  }
  return out;
}

// Deletes from each host record the keys the pass consumed from its native copy.
void drop_consumed(const Records& rs, std::initializer_list<const char*> keys) {
  // A key is taken as consumed when the native copy lacks it, so the names passed here must also
  // have been copied in by `records_of` or `light_record`; otherwise an untouched key would be
  // deleted. The `contains` check skips keys the host does not have, on which the delete would set
  // a KeyError.
  for (size_t i = 0; i < rs.hosts.size(); ++i)
    for (const char* key : keys)
      if (!rs.natives[i].get(key) && rs.hosts[i].contains(key))
        PyDict_DelItemString(rs.hosts[i].ptr(), key);
}

// Copies the call-edge pass's marks onto the host's call records.
void copy_call_marks(const Records& rs) {
  // Marks are matched by position, so both lists have to keep the same order from copying to
  // write-back.
  for (size_t i = 0; i < rs.hosts.size(); ++i) {
    const core::Value* calls = rs.natives[i].get("calls");
    if (!calls || !calls->is_sequence() || !rs.hosts[i].contains("calls")) continue;
    py::object host_calls = rs.hosts[i]["calls"];
    size_t j = 0;
    for (py::handle host_call : host_calls) {
      if (j >= calls->size()) break;
      // `j` advances before the type check, so an entry that is no dictionary on either side is
      // skipped without shifting the rest.
      const core::Value& c = (*calls)[j++];
      if (!c.is_dict() || !PyDict_Check(host_call.ptr())) continue;
      // `resolved` is written as True on presence alone, whereas `ambiguous` carries its value
      // across.
      if (c.get("resolved")) host_call["resolved"] = py::bool_(true);
      if (const core::Value* amb = c.get("ambiguous"))
        host_call["ambiguous"] = core::to_python(*amb);
    }
  }
}

// Runs `f`, then applies `write_back` whether or not it failed: records handled before a
// failure keep what the pass did to them, as the host's own records would.
template <class F, class W>
void run_then_write_back(F&& f, W&& write_back) {
  // The original exception is rethrown after the write-back, so the caller still sees the failure
  // while the host's records show the work done up to it.
  try {
    run_native(f);
  } catch (...) {
    write_back();
    throw;
  }
  write_back();
}

IdSet id_set_from_py(py::handle items, const char* what) {
  IdSet out;
  for (py::handle id : items) out.add(host_text(id, what));
  return out;
}

py::set set_to_py(const IdSet& ids) {
  py::set out;
  for (const std::string& id : ids) out.add(text(id));
  return out;
}

// The bundle members a per-file half reads, from a host bundle.
CallTables tables_from_py(py::handle t, bool for_calls) {
  // Members are fetched by subscript, so a bundle without the named one raises here instead of
  // yielding an empty table.
  auto member = [&](const char* name) { return py::object(t[py::str(name)]); };
  CallTables out;
  for (auto item : as_dict(member("nodes"), "nodes")) {
    // A None parent marks a module node. `set` stores a container by position when it is already
    // known, so a host map listing containers first avoids extra copies; other orders give the
    // same answers.
    std::optional<std::string> parent;
    if (!item.second.is_none()) parent = host_text(item.second, "a parent id");
    out.nodes.set(host_text(item.first, "a symbol id"), std::move(parent));
  }
  out.top_level_by_name = ids_by_name_from_py(member("top_level_by_name"));
  out.top_level_classes = ids_by_name_from_py(member("top_level_classes"));
  for (auto file : as_dict(member("module_aliases"), "module_aliases")) {
    auto& aliases = out.module_aliases[host_text(file.first, "a path")];
    for (auto a : as_dict(file.second, "a file's aliases"))
      aliases.set(host_text(a.first, "an alias"), host_text(a.second, "an aliased path"));
  }
  for (auto file : as_dict(member("name_bindings"), "name_bindings")) {
    auto& names = out.name_bindings[host_text(file.first, "a path")];
    for (auto b : as_dict(file.second, "a file's bindings")) {
      // A binding is a pair of path and name; the borrow does not check the type, so a value that
      // cannot be indexed fails at the subscripts below.
      py::sequence p = py::reinterpret_borrow<py::sequence>(b.second);
      names.set(host_text(b.first, "a name"),
                BoundName{host_text(p[0], "a bound path"), host_text(p[1], "a bound name")});
    }
  }
  // Reference resolution stops here with the remaining tables left empty; the call half also needs
  // members, static and class ids, bases and typed locals.
  if (!for_calls) return out;
  for (auto item : as_dict(member("members"), "members")) {
    // The host keys members by a pair of container id and bare name, for example
    // `a.py::Shape#Class` and `area`.
    py::sequence key = py::reinterpret_borrow<py::sequence>(item.first);
    out.members.set(
        StrPairView{host_text(key[0], "a container id"), host_text(key[1], "a member name")},
        host_text(item.second, "a member id"));
  }
  out.static_ids = id_set_from_py(member("static_ids"), "a static id");
  out.class_ids = id_set_from_py(member("class_ids"), "a class id");
  for (auto item : as_dict(member("class_bases"), "class_bases")) {
    std::vector<std::string>& bases = out.class_bases[host_text(item.first, "a class id")];
    for (py::handle id : item.second) bases.push_back(host_text(id, "a base id"));
  }
  for (auto scope : as_dict(member("instance_of"), "instance_of")) {
    VarIntervals& vars = out.instance_of[host_text(scope.first, "a scope id")];
    for (auto var : as_dict(scope.second, "a scope's variables")) {
      std::vector<TypedInterval>& list = vars[host_text(var.first, "a variable")];
      for (py::handle iv : var.second) {
        py::dict d = as_dict(iv, "an interval");
        TypedInterval interval{host_text(d["type"], "an interval's type"),
                               d["start_line"].cast<int64_t>(), std::nullopt};
        // None means the interval has no end line and stays an empty optional; `instance_of_to_py`
        // writes it back the same way.
        py::object end = d["end_line"];
        if (!end.is_none()) interval.end_line = end.cast<int64_t>();
        list.push_back(std::move(interval));
      }
    }
  }
  return out;
}

py::dict instance_of_to_py(const InstanceOf& io) {
  py::dict out;
  for (const auto& scope : io) {
    py::dict vars;
    for (const auto& var : scope.value) {
      py::list list;
      for (const TypedInterval& iv : var.value) {
        py::dict d;
        d["type"] = text(iv.type);
        d["start_line"] = py::int_(iv.start_line);
        d["end_line"] = iv.end_line ? py::object(py::int_(*iv.end_line)) : py::none();
        list.append(d);
      }
      vars[text(var.key)] = list;
    }
    out[text(scope.key)] = vars;
  }
  return out;
}

// ---- the module names --------------------------------------------------------------------

constexpr std::initializer_list<const char*> kCallsConsumed = {"calls"};
// This list drives deletion, so a name added here has to be added to the copied keys of both
// scope-table wrappers as well.
constexpr std::initializer_list<const char*> kScopeConsumed = {
    "_scope_defs", "_recv_scopes", "_static_fns", "_impl_types", "_scope_flow", "_scope_binds"};

py::object py_resolve_call_edges(py::handle results) {
  Records rs = records_of(results, {"path", "language", "imports", "structure", "calls",
                                    "_scope_defs", "_scope_binds", "_recv_scopes", "_static_fns",
                                    "_impl_types"});
  core::Value edges;
  // The host's `calls` and scope keys stay in place; only the marks travel back, unlike in the
  // wrappers that drop consumed keys.
  run_then_write_back([&] { edges = resolve_call_edges(rs.natives); },
                      [&] { copy_call_marks(rs); });
  return core::to_python(edges);
}

py::object py_resolve_calls_for_file(py::handle f, py::handle t) {
  CallTables tables = tables_from_py(t, true);
  // A single record is wrapped as a one-element `Records`, so the same write-back helper serves
  // the per-file call.
  Records rs;
  rs.hosts.push_back(as_dict(f, "a per-file record"));
  rs.natives.push_back(light_record(rs.hosts[0], CALLS_FOR_FILE_KEYS));
  // What the host's bundle does not hold but its members or the record itself give.
  tables.local_classes = local_classes(tables.nodes, tables.class_ids);
  // Collisions are computed from this record alone, passed as a list of one.
  tables.collisions = build_binding_collisions(core::List{rs.natives[0]});
  EdgeFragment fragment;
  run_then_write_back([&] { fragment = resolve_calls_for_file(rs.natives[0], tables); },
                      [&] { copy_call_marks(rs); });
  py::dict out;
  // The (caller, callee) pair becomes a tuple, which Python can hash as a dictionary key.
  for (const auto& e : fragment)
    out[py::make_tuple(text(e.key.first), text(e.key.second))] = core::to_python(e.value);
  return out;
}

py::object py_resolve_references(py::handle results) {
  Records rs = records_of(results, {"path", "language", "imports", "structure", "mentions",
                                    "_scope_defs", "_static_fns", "_impl_types"});
  core::Value rows;
  // The host loses `mentions` once the pass has removed it from the copy, even if a later record
  // then fails.
  run_then_write_back([&] { rows = resolve_references(rs.natives); },
                      [&] { drop_consumed(rs, {"mentions"}); });
  return core::to_python(rows);
}

py::object py_resolve_references_for_file(py::handle f, py::handle t, py::handle module_def_names) {
  // `false` skips the members that only calls need, so the bundle may lack them.
  const CallTables tables = tables_from_py(t, false);
  OrderedMap<std::string, ModuleDefNames::NameSet> by_path;
  for (auto item : as_dict(module_def_names, "module_def_names")) {
    ModuleDefNames::NameSet& names = by_path[host_text(item.first, "a path")];
    names.clear();
    for (py::handle n : item.second) names.insert(host_text(n, "a module-level name"));
  }
  const ModuleDefNames defs(std::move(by_path));
  Records rs;
  rs.hosts.push_back(as_dict(f, "a per-file record"));
  rs.natives.push_back(light_record(rs.hosts[0], {"path", "mentions"}));
  ReferenceFragment fragment;
  run_then_write_back([&] { fragment = resolve_references_for_file(rs.natives[0], tables, defs); },
                      [&] { drop_consumed(rs, {"mentions"}); });
  py::dict out;
  for (const ReferenceEntry& e : fragment) {
    py::list lines;
    for (int64_t line : e.lines) lines.append(py::int_(line));
    out[py::make_tuple(text(e.key.scope), text(e.key.symbol), text(e.key.kind))] = lines;
  }
  return out;
}

py::object py_build_inheritance_edges(py::handle results) {
  Records rs = records_of(results, {"path", "language", "imports", "structure", "_scope_defs",
                                    "_static_fns", "_impl_types"});
  core::Value rows;
  // No write-back: whatever the pass does to the native copies, the host's records keep their
  // keys.
  run_native([&] { rows = build_inheritance_edges(rs.natives); });
  return core::to_python(rows);
}

py::tuple py_build_external_calls(py::handle results) {
  Records rs = records_of(results, {"path", "language", "imports", "structure", "calls",
                                    "_scope_defs", "_scope_binds"});
  ExternalCalls out;
  run_then_write_back([&] { out = build_external_calls(rs.natives); },
                      [&] { drop_consumed(rs, kCallsConsumed); });
  // The second element is a fresh empty dictionary on each call, so callers can unpack a pair.
  return py::make_tuple(core::to_python(out.table), py::dict());
}

py::tuple py_build_scope_tables(py::handle results) {
  // `structure` is needed here to find the items that own a bare class name; the per-file wrapper
  // gets that knowledge from its two extra arguments instead.
  Records rs = records_of(results, {"path", "structure", "_scope_defs", "_recv_scopes",
                                    "_static_fns", "_impl_types", "_scope_flow", "_scope_binds"});
  ScopeTables out;
  run_then_write_back([&] { out = build_scope_tables(rs.natives); },
                      [&] { drop_consumed(rs, kScopeConsumed); });
  return py::make_tuple(core::to_python(out.defs), core::to_python(out.flow));
}

py::tuple py_scope_owner_tables(py::handle results) {
  Records rs = records_of(results, {"path", "structure"});
  ScopeOwnerTables owners;
  run_native([&] { owners = scope_owner_tables(rs.natives); });
  py::dict by_name;
  // Lists are kept whole because the number of owners matters: a name with two of them is not
  // re-homed.
  for (const auto& e : owners.owner_by_name) {
    py::list ids;
    for (const std::string& id : e.value) ids.append(text(id));
    by_name[text(e.key)] = ids;
  }
  return py::make_tuple(set_to_py(owners.real_ids), by_name);
}

py::tuple py_scope_tables_for_file(py::handle r, py::handle real_ids, py::handle owner_by_name) {
  ScopeOwnerTables owners;
  // Rebuilds what `_scope_owner_tables` returned, so its two results can be passed straight back
  // in.
  owners.real_ids = id_set_from_py(real_ids, "an item id");
  for (auto item : as_dict(owner_by_name, "owner_by_name")) {
    std::vector<std::string>& ids = owners.owner_by_name[host_text(item.first, "a name")];
    for (py::handle id : item.second) ids.push_back(host_text(id, "an owner id"));
  }
  Records rs;
  rs.hosts.push_back(as_dict(r, "a per-file record"));
  rs.natives.push_back(light_record(rs.hosts[0], {"path", "_scope_defs", "_recv_scopes",
                                                  "_static_fns", "_impl_types", "_scope_flow",
                                                  "_scope_binds"}));
  ScopeTables out;
  run_then_write_back([&] { out = scope_tables_for_file(rs.natives[0], owners); },
                      [&] { drop_consumed(rs, kScopeConsumed); });
  return py::make_tuple(core::to_python(out.defs), core::to_python(out.flow));
}

py::object py_build_third_party(py::handle results, py::handle external_calls) {
  Records rs = records_of(results, {"path", "imports"});
  const core::Value calls = core::from_python(external_calls);
  core::Value table;
  run_native([&] { table = build_third_party(rs.natives, calls); });
  return core::to_python(table);
}

py::set py_ruby_paths(py::handle results) {
  Records rs = records_of(results, {"path", "language"});
  IdSet paths;
  run_native([&] { paths = ruby_paths(rs.natives); });
  return set_to_py(paths);
}

py::dict py_instance_types_for_file(py::handle r, py::handle top_level_classes, py::handle ruby) {
  const IdsByName classes = ids_by_name_from_py(top_level_classes);
  const IdSet ruby_set = id_set_from_py(ruby, "a ruby path");
  // No `Records` here: the copy is const and nothing goes back to the host record.
  const core::Value record =
      light_record(as_dict(r, "a per-file record"), INSTANCE_TYPES_FOR_FILE_KEYS);
  InstanceOf fragment;
  run_native([&] { fragment = instance_types_for_file(record, classes, ruby_set); });
  return instance_of_to_py(fragment);
}

}  // namespace

void bind_tables(py::module_& m) {
  // Publishes the native limits as module attributes, so Python code need not repeat the numbers.
  m.attr("CALLS_MAX_PER_SCOPE") = py::int_(CALLS_MAX_PER_SCOPE);
  m.attr("THIRD_PARTY_IMPORTS_MAX") = py::int_(THIRD_PARTY_IMPORTS_MAX);
  m.attr("THIRD_PARTY_LIBS_MAX") = py::int_(THIRD_PARTY_LIBS_MAX);
  m.attr("UNRESOLVED_IMPORTS_MAX") = py::int_(UNRESOLVED_IMPORTS_MAX);
  // Patterns are compiled with Python's own `re` from the native pattern text, so the host needs
  // no second spelling of the expressions.
  py::object compile = py::module_::import("re").attr("compile");
  py::list ctor_patterns;
  for (std::string_view p : CTOR_RHS_PATTERNS) ctor_patterns.append(compile(text(p)));
  m.attr("_CTOR_RHS_RES") = ctor_patterns;
  m.attr("_IDENT_TOKEN_RE") = compile(text(IDENT_TOKEN_RE_PATTERN));

  // The names given to `py::arg` are keyword names for Python callers, so renaming one breaks
  // calls that use it. Functions starting with an underscore are the per-file halves and the
  // helpers that prepare tables for them.
  m.def("resolve_call_edges", &py_resolve_call_edges, py::arg("results"),
        "The artifact's call edges; marks every call record `resolved` or `ambiguous` in place.");
  m.def("_resolve_calls_for_file", &py_resolve_calls_for_file, py::arg("f"), py::arg("T"),
        "One record's edge fragment {(caller, callee): sites} against a tables bundle; marks its "
        "calls.");
  m.def("resolve_references", &py_resolve_references, py::arg("results"),
        "The artifact's references; removes `mentions` from every record.");
  m.def("_resolve_references_for_file", &py_resolve_references_for_file, py::arg("f"), py::arg("T"),
        py::arg("module_def_names"),
        "One record's references fragment {(scope, symbol, kind): lines}; removes its `mentions`.");
  m.def("build_inheritance_edges", &py_build_inheritance_edges, py::arg("results"),
        "The artifact's inheritance rows.");
  // This takes `calls` away, so a pass that reads them, such as `resolve_call_edges`, has to run
  // earlier on the same records.
  m.def("build_external_calls", &py_build_external_calls, py::arg("results"),
        "(the artifact's external calls, an empty map); removes `calls` from every record.");
  // `_scope_defs`, which the whole-codebase call, reference, inheritance and external-call
  // wrappers copy from the records, is gone after this one, so it belongs after them.
  m.def("build_scope_tables", &py_build_scope_tables, py::arg("results"),
        "(defs, flow); removes the scope scaffolding from every record.");
  m.def("_scope_owner_tables", &py_scope_owner_tables, py::arg("results"),
        "(real_ids, owner_by_name) over every record's structure.");
  m.def("_scope_tables_for_file", &py_scope_tables_for_file, py::arg("r"), py::arg("real_ids"),
        py::arg("owner_by_name"),
        "One record's (defs, flow) fragments; removes its scope scaffolding.");
  m.def("build_third_party", &py_build_third_party, py::arg("results"), py::arg("external_calls"),
        "The artifact's outside-library table.");
  m.def("_ruby_paths", &py_ruby_paths, py::arg("results"), "The paths of the ruby records.");
  m.def("_instance_types_for_file", &py_instance_types_for_file, py::arg("r"),
        py::arg("top_level_classes"), py::arg("ruby_paths"),
        "One record's constructor-typed locals.");
}

}  // namespace strelka2

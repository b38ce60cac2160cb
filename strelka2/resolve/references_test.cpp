/*
 * Checks how name mentions become reference rows, from single lookups to the whole pass. The first
 * test runs hand-built tables through resolve_references_for_file, one mention at a time, and the
 * second checks how reference_rows groups and orders fragments. The last two run
 * resolve_references, on small JSON records and on analysed Python source. The hand-built tables
 * need a node for each scope that is expected to give a row, unless the scope is the module.
 */
#include "strelka2/resolve/references.h"

#include <gtest/gtest.h>

#include "core/json.h"
#include "core/uid_tags.h"
#include "strelka2/resolve/import_resolution.h"
#include "strelka2/structure/analyze_file.h"

namespace strelka2 {
namespace {

// A parse failure is recorded with the input text and a default Value returned, so the empty
// optional is not dereferenced.
core::Value json(std::string_view text) {
  std::string error;
  std::optional<core::Value> v = core::json_loads(text, &error);
  EXPECT_TRUE(v) << error << "\n" << text;
  return v ? *v : core::Value();
}

std::string dump(const core::Value& v) { return core::json_dumps(v, core::JsonOptions::compact()); }

// Adds a top-level symbol: its node with the file's module node as parent, and its id under the
// plain name in the function or class table. The returned id, such as "util.py::run#Function",
// serves to build the expected rows.
std::string add(CallTables& t, const std::string& path, const std::string& qual,
                const std::string& name, bool callable) {
  const std::string module = path + "::<module>";
  const std::string id = path + "::" + qual;
  t.nodes.set(module, std::nullopt);
  t.nodes.set(id, module);
  (callable ? t.top_level_by_name : t.top_level_classes)[name].add(id);
  return id;
}

ModuleDefNames defs(std::initializer_list<std::pair<const char*, std::vector<std::string>>> rows) {
  OrderedMap<std::string, ModuleDefNames::NameSet> by_path;
  for (const auto& [path, names] : rows) by_path[path].insert(names.begin(), names.end());
  return ModuleDefNames(std::move(by_path));
}

// One row per mention that resolves, "" for one that does not.
std::vector<std::string> resolve_each(
    const CallTables& t, const ModuleDefNames& d, const char* path,
    const std::vector<std::pair<std::string, std::string>>& mentions) {
  std::vector<std::string> out;
  for (const auto& [name, scope] : mentions) {
    // Each mention gets its own record, as the pass removes `mentions`. One mention gives at most
    // one entry, so fragment[0] is the whole result.
    core::Value f = core::Value::new_dict({{"path", core::Value(path)}});
    core::Value m = core::Value::new_dict(
        {{"name", core::Value(name)},
         {"kind", core::Value(name.find('.') == std::string::npos ? "name" : "attribute")},
         {"line", core::Value(1)},
         {"scope", core::Value(scope)}});
    f.as_dict().set("mentions", core::Value::new_list({m}));
    ReferenceFragment fragment = resolve_references_for_file(f, t, d);
    out.push_back(fragment.empty() ? "" : fragment[0].key.scope + " -> " + fragment[0].key.symbol);
  }
  return out;
}

TEST(References, ResolutionLadder) {
  CallTables t;
  const std::string run = add(t, "util.py", "run#Function", "run", true);
  const std::string parse_row = add(t, "util.py", "parse_row#Function", "parse_row", true);
  add(t, "main.py", "main#Function", "main", true);
  const std::string local = add(t, "main.py", "Local#Class", "Local", false);
  const std::string settings = add(t, "cfg.py", "Settings#Class", "Settings", false);
  const std::string c_in_ab = add(t, "ab.py", "c#Function", "c", true);
  add(t, "a.py", "b#Function", "b", true);
  // Three files define dup: from main.py its own wins, while from other.py no single candidate is
  // left.
  add(t, "x.py", "dup#Function", "dup", true);
  add(t, "y.py", "dup#Function", "dup", true);
  add(t, "main.py", "dup#Function", "dup", true);
  // This function and the binding of the same name in w.py make two candidates, so mixed resolves
  // to nothing.
  add(t, "x.py", "mixed#Function", "mixed", true);
  const std::string lone = add(t, "s.c", "lone#Function", "lone", true);
  // static_ids has no say in this pass, so lone still resolves from another file.
  t.static_ids.add(lone);
  // Only z.py defines orphan, yet main.py binds the name to cfg.py below. The binding decides, so
  // the single candidate in z.py is not used.
  add(t, "z.py", "orphan#Function", "orphan", true);
  t.module_aliases["main.py"].set("u", "util.py");
  // With both a and a.b aliased, "a.b.c" takes the longer prefix and finds c in ab.py, whereas
  // "a.b" has only the prefix a and finds b in a.py.
  t.module_aliases["main.py"].set("a", "a.py");
  t.module_aliases["main.py"].set("a.b", "ab.py");
  t.module_aliases["main.py"].set("m", "cfg.py");
  t.name_bindings["main.py"].set("Settings", BoundName{"cfg.py", "Settings"});
  t.name_bindings["main.py"].set("orphan", BoundName{"cfg.py", "orphan"});
  t.name_bindings["main.py"].set("S", BoundName{"cfg.py", "Settings"});
  const ModuleDefNames d =
      defs({{"util.py", {"LIMIT"}}, {"cfg.py", {"DEBUG"}}, {"w.py", {"mixed"}}});

  const std::string m = "main#Function";
  // run named inside run is dropped as a self-reference, but the same name at module level gives a
  // row.
  EXPECT_EQ(resolve_each(t, d, "util.py",
                         {{"LIMIT", "run#Function"}, {"run", "run#Function"}, {"run", "<module>"}}),
            (std::vector<std::string>{"util.py::run#Function -> util.py::LIMIT", "",
                                      "util.py::<module> -> " + run}));
  // Results pair with mentions by position. "Local.attr" stays empty because a dotted name is
  // looked up through aliases and imported names, not among the file's own classes; "self.x" has
  // neither an alias nor an import for self.
  EXPECT_EQ(resolve_each(t, d, "main.py",
                         {
                             {"u.LIMIT", m},
                             {"u.parse_row", m},
                             {"u.parse_row.attr", m},  // the segment after the prefix
                             {"a.b.c", m},             // the longest aliased prefix
                             {"a.b.missing", m},       // decides even when it finds nothing
                             {"a.b", m},
                             {"Settings.DEBUG", m},  // a from-imported class
                             {"S.x", m},
                             {"Local.attr", m},  // a class of the holding file: no
                             {"self.x", m},
                             {"m.DEBUG", m},  // a module-level binding through an alias
                             {"dup", m},      // own file first
                             {"Settings", m},
                             {"orphan", m},  // bound, not defined there: final
                             {"mixed", m},   // function in one file, binding in another
                             {"lone", m},    // static elsewhere still counts
                             {"ghost", "nowhere#Function"},
                             {"dup", "<module>"},
                         }),
            (std::vector<std::string>{
                "main.py::main#Function -> util.py::LIMIT",
                "main.py::main#Function -> " + parse_row,
                "main.py::main#Function -> " + parse_row,
                "main.py::main#Function -> " + c_in_ab,
                "",
                "main.py::main#Function -> a.py::b#Function",
                "main.py::main#Function -> " + settings,
                "main.py::main#Function -> " + settings,
                "",
                "",
                "main.py::main#Function -> cfg.py::DEBUG",
                "main.py::main#Function -> main.py::dup#Function",
                "main.py::main#Function -> " + settings,
                "",
                "",
                "main.py::main#Function -> " + lone,
                "",
                "main.py::<module> -> main.py::dup#Function",
            }));
  // other.py has no node, alias or binding: module scope needs no node, and DEBUG resolves because
  // cfg.py alone binds it.
  EXPECT_EQ(resolve_each(t, d, "other.py", {{"dup", "<module>"}, {"DEBUG", "<module>"}}),
            (std::vector<std::string>{"", "other.py::<module> -> cfg.py::DEBUG"}));
  (void)local;
}

TEST(References, RowsGroupSortAndDedupeLines) {
  CallTables t;
  add(t, "b.py", "f#Function", "f", true);
  add(t, "b.py", "g#Function", "g", true);
  // The alias lets "b.f" reach the same symbol as the plain f. Its kind differs, so it keeps a row
  // of its own.
  t.module_aliases["a.py"].set("b", "b.py");
  t.nodes.set("a.py::<module>", std::nullopt);
  t.nodes.set("a.py::h#Function", "a.py::<module>");
  const ModuleDefNames d = defs({{"a.py", {}}, {"b.py", {}}});
  core::Value a = json(R"j({"path": "a.py", "mentions": [
    {"name": "g", "kind": "name", "line": 9, "scope": "h#Function"},
    {"name": "f", "kind": "name", "line": 4, "scope": "h#Function"},
    {"name": "f", "kind": "name", "line": 2, "scope": "h#Function"},
    {"name": "f", "kind": "name", "line": 4, "scope": "h#Function"},
    {"name": "b.f", "kind": "attribute", "line": 3, "scope": "h#Function"},
    {"name": "f", "kind": "name", "line": 1, "scope": "<module>"}
  ], "other": 1})j");
  // Of these two mentions only g is kept, since f here names its own scope.
  core::Value b = json(
      R"j({"path": "b.py", "mentions": [{"name": "f", "kind": "name", "line": 7, "scope": "f#Function"},
    {"name": "g", "kind": "name", "line": 8, "scope": "f#Function"}]})j");
  ReferenceFragment fa = resolve_references_for_file(a, t, d);
  ReferenceFragment fb = resolve_references_for_file(b, t, d);
  EXPECT_EQ(
      dump(reference_rows({&fb, &fa})),
      R"j([{"scope":"a.py::<module>","symbol":"b.py::f#Function","kind":"name","sites":[1]},)j"
      R"j({"scope":"a.py::h#Function","symbol":"b.py::f#Function","kind":"attribute","sites":[3]},)j"
      R"j({"scope":"a.py::h#Function","symbol":"b.py::f#Function","kind":"name","sites":[2,4]},)j"
      R"j({"scope":"a.py::h#Function","symbol":"b.py::g#Function","kind":"name","sites":[9]},)j"
      R"j({"scope":"b.py::f#Function","symbol":"b.py::g#Function","kind":"name","sites":[8]}])j");
  // The fragment keeps mention order and repeats; `mentions` is gone, the rest stays.
  ASSERT_EQ(fa.size(), 4u);
  // Entry 0 is g, mentioned first; entry 1 collects the three plain f mentions of h#Function.
  EXPECT_EQ(fa[1].lines, (std::vector<int64_t>{4, 2, 4}));
  EXPECT_EQ(dump(a), R"j({"path":"a.py","other":1})j");
}

TEST(References, WholePassConsumesMentions) {
  core::List results;
  results.push_back(json(R"j({"path": "util.py", "language": "python", "imports": [],
    "structure": [{"name": "run", "qualified_name": "run#Function", "type": "Function", "children": []}],
    "mentions": [{"name": "LIMIT", "kind": "name", "line": 3, "scope": "run#Function"},
                 {"name": "LIMIT", "kind": "name", "line": 3, "scope": "run#Function"}],
    "_scope_defs": {"<module>": {"LIMIT": [{"line": 1, "rhs": "10", "kind": "literal"}]}}})j"));
  results.push_back(json(R"j({"path": "plain.py", "language": "python"})j"));
  EXPECT_EQ(
      dump(resolve_references(results)),
      R"j([{"scope":"util.py::run#Function","symbol":"util.py::LIMIT","kind":"name","sites":[3]}])j");
  EXPECT_EQ(results[0].get("mentions"), nullptr);
  EXPECT_EQ(dump(results[1]), R"j({"path":"plain.py","language":"python"})j");
  // The first call consumed the mentions, so a second one has nothing left to resolve.
  EXPECT_EQ(dump(resolve_references(results)), "[]");
}

TEST(References, EndToEndOverAnalysedFiles) {
  core::List results;
  for (const auto& [path, source] : std::initializer_list<std::pair<const char*, const char*>>{
           {"util.py",
            "LIMIT = 3\n\ndef parse_row(r):\n    return r\n\ndef run():\n    return LIMIT\n"},
           {"main.py",
            "import util as u\nfrom util import parse_row\n\n"
            "def main(rows):\n    handlers = {'p': parse_row}\n    cb = u.parse_row\n"
            "    return u.LIMIT, rows\n"}}) {
    FileAnalysis a = analyze_source(path, source, path);
    ASSERT_FALSE(a.error) << path;
    results.push_back(a.record);
  }
  // Has to come before the references pass: the alias u and the imported parse_row lead to util.py
  // only once their imports are resolved.
  resolve_imports(results);
  const core::Value rows = resolve_references(results);
  std::vector<std::string> got;
  // Tags are stripped so the expected text does not depend on them.
  for (const core::Value& r : rows.as_list())
    got.push_back(core::strip_uid_tags(r.get("scope")->as_str()) + " " +
                  core::strip_uid_tags(r.get("symbol")->as_str()) + " " + r.get("kind")->as_str() +
                  " " + dump(*r.get("sites")));
  EXPECT_EQ(got, (std::vector<std::string>{
                     "main.py::main util.py::LIMIT attribute [7]",
                     "main.py::main util.py::parse_row attribute [6]",
                     "main.py::main util.py::parse_row name [5]",
                     "util.py::run util.py::LIMIT name [7]",
                 }));
}

}  // namespace
}  // namespace strelka2

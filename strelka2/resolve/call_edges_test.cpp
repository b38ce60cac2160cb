/*
 * Exercises the pass from call records to edges at three depths: hand-filled tables with one
 * record, whole records written as JSON, and records analysed from real source text. The first
 * depth calls resolve_calls_for_file directly, so a failure there points at resolution and not at
 * table building. The other two hand bare records to resolve_call_edges, which needs imports
 * resolved beforehand. The first two compare compact JSON, where key and site order count; the
 * last compares sorted strings with the id tags stripped.
 */
#include "strelka2/resolve/call_edges.h"

#include <gtest/gtest.h>

#include "core/json.h"
#include "core/uid_tags.h"
#include "strelka2/resolve/import_resolution.h"
#include "strelka2/structure/analyze_file.h"

namespace strelka2 {
namespace {

// On a parse failure the test is marked failed with the error and the text, and a default value
// comes back, so the empty optional is not dereferenced.
core::Value json(std::string_view text) {
  std::string error;
  std::optional<core::Value> v = core::json_loads(text, &error);
  EXPECT_TRUE(v) << error << "\n" << text;
  return v ? *v : core::Value();
}

std::string dump(const core::Value& v) { return core::json_dumps(v, core::JsonOptions::compact()); }

// `qual` carries the kind suffix and `name` is what a call writes: path `a.py` with `f#Function`
// gives the id `a.py::f#Function` under the parent `a.py::<module>`. Registering one name from two
// files gives it two candidates, which is how `run` becomes ambiguous.
void top_fn(CallTables& t, const std::string& path, const std::string& qual,
            const std::string& name) {
  const std::string module = path + "::<module>";
  const std::string id = path + "::" + qual;
  t.nodes.set(module, std::nullopt);
  t.nodes.set(id, module);
  t.members.set(StrPairView{module, name}, id);
  t.top_level_by_name[name].add(id);
}

// Unlike top_fn this adds no member entry and no function-name entry, so the class can be found by
// its name only through top_level_classes.
void top_class(CallTables& t, const std::string& path, const std::string& qual,
               const std::string& name) {
  const std::string module = path + "::<module>";
  const std::string id = path + "::" + qual;
  t.nodes.set(module, std::nullopt);
  t.nodes.set(id, module);
  t.class_ids.add(id);
  t.top_level_classes[name].add(id);
}

// `cls` must be the full id given to the class, or the parent link leads nowhere:
// `b.py::Store#Class` and `put` give `b.py::Store#Class.put#Method`.
void method(CallTables& t, const std::string& cls, const std::string& name) {
  const std::string id = cls + "." + name + "#Method";
  t.nodes.set(id, cls);
  t.members.set(StrPairView{cls, name}, id);
}

TEST(CallEdges, SitesMarksAndPairs) {
  CallTables t;
  top_fn(t, "a.py", "f#Function", "f");
  top_fn(t, "a.py", "g#Function", "g");
  top_fn(t, "c.py", "run#Function", "run");
  top_fn(t, "b.py", "run#Function", "run");
  top_fn(t, "u.py", "put#Function", "put");
  top_class(t, "b.py", "Store#Class", "Store");
  top_class(t, "c.py", "Store#Class", "Store");
  method(t, "b.py::Store#Class", "put");
  // Two files have a class Store, and the one in b.py even has a `put`, but a.py binds the name to
  // the module u.py. `Store.put` must follow that alias to the function in u.py.
  t.module_aliases["a.py"].set("Store", "u.py");

  core::Value f = json(R"j({"path": "a.py", "language": "python", "calls": [
    {"caller": "f#Function", "callee": "g", "line": 3, "indent": 4, "args": "x, y"},
    {"caller": "f#Function", "callee": "g", "line": 7, "indent": 4},
    {"caller": "f#Function", "callee": "g", "line": 7, "indent": 4},
    {"caller": "f#Function", "callee": "g", "line": 8},
    {"caller": "ghost#Function", "callee": "g", "line": 9},
    {"caller": "f#Function", "callee": "g", "line": 10, "_recv_dropped": true},
    {"caller": "f#Function", "callee": "run", "line": 11},
    {"caller": "f#Function", "callee": "f", "line": 12},
    {"caller": "f#Function", "callee": "nothing", "line": 13},
    {"caller": "f#Function", "callee": "Store.put", "line": 14, "args": ""},
    {"caller": "<module>", "callee": "f", "line": 20, "indent": 0}
  ]})j");
  // The record is passed as const, yet its call maps are marked in place, and the loop further
  // down reads the marks from this same `f`.
  EdgeFragment fragment = resolve_calls_for_file(f, t);
  EXPECT_EQ(
      dump(edge_rows(fragment)),
      R"j([{"caller":"a.py::f#Function","callee":"a.py::g#Function","sites":[)j"
      R"j({"line":3,"indent":4,"args":"x, y"},{"line":7,"indent":4},{"line":7,"indent":4},)j"
      R"j({"line":8,"indent":0}]},)j"
      R"j({"caller":"a.py::f#Function","callee":"a.py::f#Function","sites":[{"line":12,"indent":0}]},)j"
      R"j({"caller":"a.py::f#Function","callee":"u.py::put#Function","sites":[{"line":14,"indent":0,"args":""}]},)j"
      R"j({"caller":"a.py::<module>","callee":"a.py::f#Function","sites":[{"line":20,"indent":0}]}])j");
  // Marks: resolved calls, sorted candidates of a refusal; unknown callers, dropped
  // receivers, misses without candidates untouched; a resolved call keeps no candidates.
  std::vector<std::string> marks;
  for (const core::Value& c : f["calls"].as_list()) {
    std::string mark;
    if (const core::Value* r = c.get("resolved")) mark += "resolved=" + dump(*r);
    if (const core::Value* a = c.get("ambiguous")) mark += "ambiguous=" + dump(*a);
    // An unmarked call adds an empty string, which keeps the list aligned with the eleven calls.
    marks.push_back(mark);
  }
  EXPECT_EQ(marks, (std::vector<std::string>{
                       "resolved=true", "resolved=true", "resolved=true", "resolved=true", "", "",
                       R"j(ambiguous=["b.py::run#Function","c.py::run#Function"])j",
                       "resolved=true", "", "resolved=true", "resolved=true"}));
}

// `structure` and `calls` must already be JSON text, and `path` goes in unescaped, so it must hold
// no quote or backslash.
core::Value record(const char* path, const char* structure, const char* calls) {
  std::string text = R"j({"path": ")j";
  text.append(path).append(R"j(", "language": "python", "imports": [], "structure": )j");
  text.append(structure).append(R"j(, "calls": )j").append(calls);
  text.append(R"j(, "_scope_defs": {}, "_recv_scopes": {}, "_static_fns": []})j");
  return json(text);
}

TEST(CallEdges, WholePassOverRecords) {
  core::List results;
  results.push_back(record(
      "lib.py",
      R"j([{"name": "util", "qualified_name": "util#Function", "type": "Function", "children": []}])j",
      "[]"));
  results.push_back(
      record("b.py", "[]", R"j([{"caller": "<module>", "callee": "util", "line": 2}])j"));
  results.push_back(
      record("a.py", "[]", R"j([{"caller": "<module>", "callee": "util", "line": 5}])j"));
  // b.py stands before a.py because edges follow the order of the records, not of the paths.
  EXPECT_EQ(
      dump(resolve_call_edges(results)),
      R"j([{"caller":"b.py::<module>","callee":"lib.py::util#Function","sites":[{"line":2,"indent":0}]},)j"
      R"j({"caller":"a.py::<module>","callee":"lib.py::util#Function","sites":[{"line":5,"indent":0}]}])j");
  EXPECT_EQ(dump(resolve_call_edges({})), "[]");
  // A record without calls, structure or imports must add nothing and stop nothing. The other
  // records still carry the marks of the first run, so this also shows that a second run finds the
  // same two edges.
  results.push_back(json(R"j({"path": "empty.py", "language": "python"})j"));
  EXPECT_EQ(resolve_call_edges(results).size(), 2u);
}

// Real per-file records of a small project, imports resolved.
core::List analyzed(std::initializer_list<std::pair<const char*, const char*>> files) {
  core::List out;
  for (const auto& [path, source] : files) {
    FileAnalysis a = analyze_source(path, source, path);
    EXPECT_FALSE(a.error) << path << ": " << (a.error ? a.error->message : "");
    out.push_back(a.record);
  }
  resolve_imports(out);
  return out;
}

TEST(CallEdges, EndToEndOverAnalysedFiles) {
  core::List results = analyzed({
      {"models.py",
       "class Base:\n    def save(self):\n        return 1\n\n"
       "class User(Base):\n    def find(self):\n        self.save()\n        return helper()\n\n"
       "def helper():\n    return 2\n"},
      {"app.py",
       "from models import User\nimport models as m\n\n"
       "def main():\n    u = User()\n    u.find()\n    m.helper()\n    json.load(u)\n"},
      {"Zoo.java",
       "class Animal {\n    Animal(String n) {}\n    void log() {}\n}\n"
       "class Dog extends Animal {\n    Dog(String n) { super(n); log(); }\n}\n"},
      {"w.h", "class Widget {\n public:\n  void resize(int w);\n  void draw();\n};\n"},
      {"w.cpp", "#include \"w.h\"\nvoid Widget::resize(int w) { draw(); }\n"},
      {"s.go",
       "package main\n\ntype Server struct{}\n\nfunc (s *Server) Serve() { s.Stop() }\nfunc (s "
       "*Server) Stop() {}\n"},
      {"z.rb",
       "class Animal\n  def speak; end\nend\nclass Dog < Animal\n  def initialize; end\n"
       "  def speak\n    super\n  end\nend\nd = Dog.new\n"},
  });
  std::vector<std::string> got;
  // The result needs a name: as_list() refers into it, and before C++23 a temporary in the loop
  // header would be gone before the first step.
  const core::Value edges = resolve_call_edges(results);
  for (const core::Value& e : edges.as_list())
    got.push_back(core::strip_uid_tags(e.get("caller")->as_str()) + " -> " +
                  core::strip_uid_tags(e.get("callee")->as_str()));
  std::sort(got.begin(), got.end());
  // `User()` ends at the class because it has no `__init__`, while Ruby's `Dog.new` ends at
  // `initialize`. `json.load` gives no edge, as app.py has no such definition to reach.
  EXPECT_EQ(got, (std::vector<std::string>{
                     "Zoo.java::Dog.Dog -> Zoo.java::Animal.Animal",
                     "Zoo.java::Dog.Dog -> Zoo.java::Animal.log",
                     "app.py::main -> models.py::User",
                     "app.py::main -> models.py::User.find",
                     "app.py::main -> models.py::helper",
                     "models.py::User.find -> models.py::Base.save",
                     "models.py::User.find -> models.py::helper",
                     "s.go::Server.Serve -> s.go::Server.Stop",
                     "w.cpp::Widget::resize -> w.h::Widget.draw",
                     "z.rb::<module> -> z.rb::Dog.initialize",
                     "z.rb::Dog.speak -> z.rb::Animal.speak",
                 }));
}

}  // namespace
}  // namespace strelka2

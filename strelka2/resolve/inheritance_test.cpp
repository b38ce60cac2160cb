/*
 * Checks the inheritance rows at two levels: first from a hand-made ancestry and link set, then
 * from whole records parsed out of JSON text. Results are compared as compact JSON, so one string
 * comparison covers the rows, their order and the order of the keys in them.
 */
#include "strelka2/resolve/inheritance.h"

#include <gtest/gtest.h>

#include "core/json.h"

namespace strelka2 {
namespace {

// A parse failure is reported with the text that caused it, and a default value is returned so
// that the empty optional is not dereferenced.
core::Value json(std::string_view text) {
  std::string error;
  std::optional<core::Value> v = core::json_loads(text, &error);
  EXPECT_TRUE(v) << error << "\n" << text;
  return v ? *v : core::Value();
}

std::string dump(const core::Value& v) { return core::json_dumps(v, core::JsonOptions::compact()); }

// The link runs from `a::Foo` to `b::Foo`, so that row goes and the reverse one stays. `a::B` is
// listed twice for `a::Sub` and must come out twice.
TEST(Inheritance, RowsLeaveOutOnlyTheLinksTheMergeAppended) {
  ClassBases bases;
  bases.set("a::Sub", {"a::B", "a::C", "a::B"});
  bases.set("a::Foo", {"b::Foo"});  // a link partner only
  bases.set("b::Foo", {"a::Foo"});  // a declared base that is also a partner: no link
  LinkSet links;
  links.add(StrPairView{"a::Foo", "b::Foo"});
  EXPECT_EQ(dump(inheritance_rows(bases, links)),
            R"j([{"subclass":"a::Sub","base":"a::B"},{"subclass":"a::Sub","base":"a::C"},)j"
            R"j({"subclass":"a::Sub","base":"a::B"},{"subclass":"b::Foo","base":"a::Foo"}])j");
}

// The arguments are pasted into the JSON unescaped. `extra` lands right after the structure, so it
// has to begin with a comma, as in `, "_impl_types": [...]`.
core::Value record(const char* path, const char* language, const char* structure,
                   const char* extra = "") {
  std::string text = R"j({"path": ")j";
  text.append(path).append(R"j(", "language": ")j").append(language);
  text.append(R"j(", "imports": [], "structure": )j").append(structure).append(extra).append("}");
  return json(text);
}

// `Half` keeps its row for `C` although `requests.Session` resolves to no record, and `Out` gets
// no row. `Twice` reaches `B` both as `m.B` and as `B`, giving two equal rows. `Aliased` gets to
// `Real` through the module-level assignment to `Base`.
TEST(Inheritance, FromRecords) {
  core::List results;
  results.push_back(record(
      "m.py", "python", R"j([
    {"name": "B", "qualified_name": "B#Class", "type": "Class", "children": []},
    {"name": "C", "qualified_name": "C#Class", "type": "Class", "children": []},
    {"name": "Real", "qualified_name": "Real#Class", "type": "Class", "children": []},
    {"name": "Two", "qualified_name": "Two#Class", "type": "Class", "extends": ["B", "C"], "children": []},
    {"name": "Half", "qualified_name": "Half#Class", "type": "Class", "extends": ["requests.Session", "C"], "children": []},
    {"name": "Out", "qualified_name": "Out#Class", "type": "Class", "extends": ["Exception"], "children": []},
    {"name": "Twice", "qualified_name": "Twice#Class", "type": "Class", "extends": ["m.B", "B"], "children": []},
    {"name": "Aliased", "qualified_name": "Aliased#Class", "type": "Class", "extends": ["Base"], "children": []}
  ])j",
      R"j(, "_scope_defs": {"<module>": {"Base": [{"line": 1, "rhs": "Real", "kind": "name"}]}})j"));
  results.push_back(record(
      "c.rb", "ruby",
      R"j([{"name": "Bar", "qualified_name": "Bar#Class", "type": "Class", "children": []}])j"));
  // `Foo` is declared here and again in `b.rb`. Each declaration keeps its own row to `Bar`, and
  // no row joins the two.
  results.push_back(record(
      "a.rb", "ruby",
      R"j([{"name": "Foo", "qualified_name": "Foo#Class", "type": "Class", "extends": ["Bar"], "children": []}])j"));
  results.push_back(record(
      "b.rb", "ruby",
      R"j([{"name": "Foo", "qualified_name": "Foo#Class", "type": "Class", "extends": ["Bar"], "children": []}])j"));
  // The struct and its impl in `b.rs` must add no row, so `Dog` is absent from the expected text.
  results.push_back(record(
      "a.rs", "rust",
      R"j([{"name": "Dog", "qualified_name": "Dog#Struct", "type": "Struct", "children": []}])j"));
  results.push_back(
      record("b.rs", "rust",
             R"j([{"name": "Dog", "qualified_name": "Dog#Impl", "type": "Impl", "children": []}])j",
             R"j(, "_impl_types": ["Dog#Impl"])j"));
  // Taken before the call so that the records can be compared with themselves afterwards.
  const std::string before = dump(core::Value::new_list(results));
  EXPECT_EQ(dump(build_inheritance_edges(results)),
            R"j([{"subclass":"m.py::Two#Class","base":"m.py::B#Class"},)j"
            R"j({"subclass":"m.py::Two#Class","base":"m.py::C#Class"},)j"
            R"j({"subclass":"m.py::Half#Class","base":"m.py::C#Class"},)j"
            R"j({"subclass":"m.py::Twice#Class","base":"m.py::B#Class"},)j"
            R"j({"subclass":"m.py::Twice#Class","base":"m.py::B#Class"},)j"
            R"j({"subclass":"m.py::Aliased#Class","base":"m.py::Real#Class"},)j"
            R"j({"subclass":"a.rb::Foo#Class","base":"c.rb::Bar#Class"},)j"
            R"j({"subclass":"b.rb::Foo#Class","base":"c.rb::Bar#Class"}])j");
  EXPECT_EQ(dump(core::Value::new_list(results)), before);
  EXPECT_EQ(dump(build_inheritance_edges({})), "[]");
}

}  // namespace
}  // namespace strelka2

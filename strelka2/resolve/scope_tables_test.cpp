/*
 * Checks how per-file scope scaffolding becomes the codebase's `defs` and `flow` tables. One test
 * feeds hand-written JSON records to `build_scope_tables` and compares the dumped text, so key
 * order counts as well as content. The other runs C++ sources through `analyze_source` first,
 * which ties the analyser's key format to the re-homing step. Building consumes the scaffolding,
 * so whatever a test wants to compare with afterwards has to be fetched before the call.
 */
#include "strelka2/resolve/scope_tables.h"

#include <gtest/gtest.h>

#include "core/json.h"
#include "core/uid_tags.h"
#include "strelka2/structure/analyze_file.h"

namespace strelka2 {
namespace {

// A parse failure is recorded without stopping the test, and the default value returned in its
// place avoids reading an empty optional.
core::Value json(std::string_view text) {
  std::string error;
  std::optional<core::Value> v = core::json_loads(text, &error);
  EXPECT_TRUE(v) << error << "\n" << text;
  return v ? *v : core::Value();
}

std::string dump(const core::Value& v) { return core::json_dumps(v, core::JsonOptions::compact()); }

core::List records(std::initializer_list<const char*> texts) {
  core::List out;
  for (const char* t : texts) out.push_back(json(t));
  return out;
}

TEST(ScopeTables, ReHomesOnlyKeysThatNameNoItem) {
  core::List results = records({
      R"j({"path": "w.h", "structure": [
        {"name": "Widget", "qualified_name": "Widget#Class", "type": "Class", "children": [
          {"name": "Widget", "qualified_name": "Widget#Class.Widget#Method0", "type": "Method"}]},
        {"name": "Gadget", "qualified_name": "Gadget#Class", "type": "Class"},
        {"name": "run", "qualified_name": "run#Function0", "type": "Function"}],
        "_scope_defs": {"Widget#Class": {"width": [{"line": 3, "rhs": "0", "kind": "literal", "indent": 2}]}},
        "_scope_flow": {}, "_recv_scopes": {}, "_static_fns": [], "_impl_types": []})j",
      R"j({"path": "w.cpp", "structure": [
        {"name": "resize", "qualified_name": "Widget::resize#Method0", "type": "Method"},
        {"name": "Gadget", "qualified_name": "Gadget#Function0", "type": "Function"}],
        "_scope_defs": {
          "Widget": {"width": [{"line": 9, "rhs": "w", "kind": "name", "indent": 4, "scope": "Widget::resize#Method0"}],
                     "height": [{"line": 10, "rhs": "h", "kind": "name", "indent": 4}]},
          "Thing": {"x": [{"line": 11, "rhs": "1", "kind": "literal", "indent": 4}]},
          "ns::Widget#Class": {"depth": [{"line": 12, "rhs": "1", "kind": "literal", "indent": 4}]},
          "Gadget#Function0": {"g": [{"line": 13, "rhs": "1", "kind": "literal", "indent": 4}]},
          "<module>": {}},
        "_scope_flow": {"Widget::resize#Method0": [{"line": 9, "text": "this->width = w;", "indent": 4}]}})j",
      R"j({"path": "w2.cpp", "structure": [{"name": "Thing", "qualified_name": "Thing#Struct", "type": "Struct"},
                                            {"name": "Thing", "qualified_name": "Thing#Class", "type": "Class"}],
        "_scope_defs": {"Widget": {"width": [{"line": 2, "rhs": "1", "kind": "literal", "indent": 1}]}}})j",
      R"j({"path": "s.py", "structure": [{"name": "div.x", "qualified_name": "css::div.x", "type": "CssRule"}],
        "_scope_defs": {"css::div.x": {}}})j",
  });
  // Taken before the build removes `_scope_defs` and `_scope_flow`; these values keep the lists
  // alive for the identity checks below.
  const core::Value h_width = *results[0].get("_scope_defs")->get("Widget#Class")->get("width");
  const core::Value cpp_flow = *results[1].get("_scope_flow")->get("Widget::resize#Method0");
  ScopeTables t = build_scope_tables(results);
  // Widget has one non-callable owner (its constructor does not count), so both .cpp files
  // land under the header's class, lists concatenated in record order; a tagged last
  // segment is looked up bare; Thing has two owners and stays; Gadget#Function0 is an item.
  EXPECT_EQ(
      dump(t.defs),
      R"j({"w.h::Widget#Class":{"width":[{"line":3,"rhs":"0","kind":"literal","indent":2},)j"
      R"j({"line":9,"rhs":"w","kind":"name","indent":4,"scope":"Widget::resize#Method0"},)j"
      R"j({"line":2,"rhs":"1","kind":"literal","indent":1}],)j"
      R"j("height":[{"line":10,"rhs":"h","kind":"name","indent":4}],)j"
      R"j("depth":[{"line":12,"rhs":"1","kind":"literal","indent":4}]},)j"
      R"j("w.cpp::Thing":{"x":[{"line":11,"rhs":"1","kind":"literal","indent":4}]},)j"
      R"j("w.cpp::Gadget#Function0":{"g":[{"line":13,"rhs":"1","kind":"literal","indent":4}]},)j"
      R"j("w.cpp::<module>":{},"s.py::css::div.x":{}})j");
  // The assignments are the records' own maps, in lists of the table's own; flow lists
  // are the records' own.
  const core::Value& width = *t.defs.get("w.h::Widget#Class")->get("width");
  // `is` compares identity, not content: the assignment is shared, while the list around it is new
  // because merging extends it and must not grow a record's own list.
  EXPECT_TRUE(width[0].is(h_width[0]));
  EXPECT_FALSE(width.is(h_width));
  // Flow lists are replaced, not extended, on merge, so sharing the record's list is enough.
  EXPECT_TRUE(t.flow.get("w.cpp::Widget::resize#Method0")->is(cpp_flow));
  EXPECT_EQ(
      dump(t.flow),
      R"j({"w.cpp::Widget::resize#Method0":[{"line":9,"text":"this->width = w;","indent":4}]})j");
  // The scaffolding is consumed; a second run finds nothing.
  EXPECT_EQ(dump(results[0]).find("_scope"), std::string::npos);
  EXPECT_EQ(dump(results[0]).find("_recv_scopes"), std::string::npos);
  EXPECT_EQ(dump(results[0]).find("_static_fns"), std::string::npos);
  EXPECT_EQ(dump(results[0]).find("_impl_types"), std::string::npos);
  // The records still hold their structure at this point, yet both tables come out empty without
  // the scaffolding.
  ScopeTables again = build_scope_tables(results);
  EXPECT_EQ(dump(again.defs), "{}");
  EXPECT_EQ(dump(again.flow), "{}");
}

// The field write sits in w.cpp but the class in w.h, so a key under w.cpp would mean that
// re-homing failed. The flow stays with w.cpp, since flow keys are not re-homed.
TEST(ScopeTables, OutOfLineFieldWritesOfAnalysedFilesLandOnTheHeadersClass) {
  core::List results;
  for (const auto& [path, source] : std::initializer_list<std::pair<const char*, const char*>>{
           {"w.h", "class Widget {\n public:\n  void resize(int w);\n  int width;\n};\n"},
           {"w.cpp",
            "#include \"w.h\"\nvoid Widget::resize(int w) {\n  this->width = w;\n  if (w) "
            "return;\n}\n"}}) {
    FileAnalysis a = analyze_source(path, source, path);
    ASSERT_FALSE(a.error) << path;
    results.push_back(a.record);
  }
  ScopeTables t = build_scope_tables(results);
  std::vector<std::string> defs, flow;
  // Analyser ids carry tags after names; stripping them lets the expected ids be spelled plainly,
  // as in `w.h::Widget`.
  for (const auto& [key, names] : t.defs.as_dict())
    for (const auto& [name, _] : names.as_dict())
      defs.push_back(core::strip_uid_tags(key) + " " + name);
  for (const auto& [key, _] : t.flow.as_dict()) flow.push_back(core::strip_uid_tags(key));
  EXPECT_EQ(defs, (std::vector<std::string>{"w.h::Widget width"}));
  EXPECT_EQ(flow, (std::vector<std::string>{"w.cpp::Widget::resize"}));
}

}  // namespace
}  // namespace strelka2

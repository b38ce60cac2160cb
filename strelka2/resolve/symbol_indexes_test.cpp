/*
 * Exercises the codebase symbol tables on small hand-built records, from an empty input to C++
 * members defined outside their class. Tests build records, run `build_symbol_indexes`, and read
 * the tables back through `ids_of`, `parent_of` and `member`, which turn a missing entry into a
 * plain value that can be compared. The first group covers indexing by language and the order and
 * uniqueness of ids; the second covers the association step that moves a free C++ definition under
 * its owner.
 */
#include "strelka2/resolve/symbol_indexes.h"

#include <gtest/gtest.h>

#include "strelka2/resolve/cpp_out_of_line.h"
#include "strelka2/resolve/record_access.h"
#include "strelka2/resolve/test_records.h"

namespace strelka2 {
namespace {

using namespace test_records;
using Ids = std::vector<std::string>;

Ids ids_of(const IdsByName& t, std::string_view name) {
  const IdList* l = t.find(name);
  return l ? l->ids() : Ids{};
}

std::string parent_of(const SymbolIndexes& t, std::string_view id) {
  const auto p = t.nodes.find(id);
  if (!p) return "<absent>";
  return std::string(p->value_or("<none>"));
}

std::string member(const SymbolIndexes& t, std::string_view parent, std::string_view name) {
  const std::string* m = t.members.find(StrPairView{parent, name});
  return m ? *m : "";
}

TEST(SymbolIndexes, EmptyAndStructureless) {
  SymbolIndexes t = build_symbol_indexes({});
  EXPECT_TRUE(t.nodes.empty() && t.top_level_by_name.empty() && t.members.empty() &&
              t.top_level_classes.empty() && t.static_ids.empty());
  // The static id is registered straight from the list although the record has no such item; the
  // single node is the module.
  Value r = with(record("a.c", "c"), "_static_fns", strs({"helper#Function"}));
  t = build_symbol_indexes({r});
  EXPECT_EQ(t.nodes.size(), 1u);
  EXPECT_EQ(parent_of(t, "a.c::<module>"), "<none>");
  EXPECT_TRUE(t.static_ids.contains("a.c::helper#Function"));
}

TEST(SymbolIndexes, PythonTree) {
  Value shape =
      item("Shape", "Shape#Class", "Class", {item("area", "Shape#Class.area#Method", "Method")});
  Value outer = item("outer", "outer#Function", "Function",
                     {item("inner", "outer#Function.inner#Function", "Function")});
  // A CSS rule is no function kind, so at top level it lands in the class table under its name,
  // dot included.
  Value css = item(".btn", ".btn", "CssRule");
  core::List results{record("a.py", "python", {}, {shape, outer, css}),
                     record("b.py", "python", {}, {item("outer", "outer#Function", "Function")})};
  SymbolIndexes t = build_symbol_indexes(results);
  EXPECT_EQ(parent_of(t, "a.py::Shape#Class.area#Method"), "a.py::Shape#Class");
  EXPECT_EQ(member(t, "a.py::Shape#Class", "area"), "a.py::Shape#Class.area#Method");
  EXPECT_FALSE(t.top_level_by_name.contains("area"));
  EXPECT_EQ(member(t, "a.py::outer#Function", "inner"), "a.py::outer#Function.inner#Function");
  EXPECT_EQ(member(t, "a.py::<module>", "outer"), "a.py::outer#Function");
  EXPECT_EQ(ids_of(t.top_level_by_name, "outer"),
            (Ids{"a.py::outer#Function", "b.py::outer#Function"}));
  EXPECT_EQ(ids_of(t.top_level_classes, "Shape"), Ids{"a.py::Shape#Class"});
  EXPECT_EQ(ids_of(t.top_level_classes, ".btn"), Ids{"a.py::.btn"});
  // Registration order of the node table: module, then pre-order.
  Ids order;
  for (const auto& e : t.nodes) order.push_back(e.key);
  EXPECT_EQ(order, (Ids{"a.py::<module>", "a.py::Shape#Class", "a.py::Shape#Class.area#Method",
                        "a.py::outer#Function", "a.py::outer#Function.inner#Function", "a.py::.btn",
                        "b.py::<module>", "b.py::outer#Function"}));
}

// Both items share one id, so `f` is listed once. The children of the second are still walked,
// which makes three nodes: the module, `f` and `g`.
TEST(SymbolIndexes, SameIdTwiceRegistersOnceAndLaterWins) {
  Value first = with(item("f", "f#Function", "Function"), "start_line", Value(1));
  Value second =
      with(item("f", "f#Function", "Function", {item("g", "f#Function.g#Function", "Function")}),
           "start_line", Value(9));
  SymbolIndexes t = build_symbol_indexes({record("a.js", "javascript", {}, {first, second})});
  EXPECT_EQ(ids_of(t.top_level_by_name, "f"), Ids{"a.js::f#Function"});
  EXPECT_EQ(t.nodes.size(), 3u);
}

// `run` sits directly in top-level `M` and `deep` one module further down; both count as top
// level, while `kk` belongs to a class and does not. Hoisting adds the bare-name entry and leaves
// the real container as parent, so `run` is still a member of `M#Module`.
TEST(SymbolIndexes, RubyModulesHoistAndScopedNames) {
  Value k =
      item("K", "M#Module.K#Class", "Class", {item("kk", "M#Module.K#Class.kk#Method", "Method")});
  Value inner = item("N", "M#Module.N#Module", "Module",
                     {item("deep", "M#Module.N#Module.deep#Method", "Method")});
  Value m =
      item("M", "M#Module", "Module", {item("run", "M#Module.run#Method", "Method"), k, inner});
  Value scoped = item("A::B", "A::B#Class", "Class");
  SymbolIndexes t =
      build_symbol_indexes({record("r.rb", "ruby", {}, {m, scoped}),
                            record("x.cpp", "cpp", {}, {item("A::B", "A::B#Class", "Class")})});
  EXPECT_EQ(ids_of(t.top_level_by_name, "run"), Ids{"r.rb::M#Module.run#Method"});
  EXPECT_EQ(member(t, "r.rb::M#Module", "run"), "r.rb::M#Module.run#Method");
  EXPECT_EQ(ids_of(t.top_level_classes, "K"), Ids{"r.rb::M#Module.K#Class"});
  EXPECT_EQ(ids_of(t.top_level_by_name, "deep"), Ids{"r.rb::M#Module.N#Module.deep#Method"});
  EXPECT_FALSE(t.top_level_by_name.contains("kk"));
  // The full name collects both languages, but the short name `B` comes from the Ruby record
  // alone, since names are cut at `::` only for Ruby.
  EXPECT_EQ(ids_of(t.top_level_classes, "A::B"), (Ids{"r.rb::A::B#Class", "x.cpp::A::B#Class"}));
  EXPECT_EQ(ids_of(t.top_level_classes, "B"), Ids{"r.rb::A::B#Class"});
}

// The listed impl keeps its node and its method `go`; what it loses is its entry in the class
// table.
TEST(SymbolIndexes, RustOrphanImplAndStatics) {
  Value impl =
      item("Foreign", "Foreign#Impl", "Impl", {item("go", "Foreign#Impl.go#Method", "Method")});
  Value r = with(record("src/a.rs", "rust", {}, {impl}), "_impl_types", strs({"Foreign#Impl"}));
  Value st = with(item("h", "h#Function", "Function"), "_static", Value(true));
  Value c = with(record("a.c", "c", {}, {st}), "_static_fns", strs({"h#Function"}));
  SymbolIndexes t = build_symbol_indexes({r, c});
  EXPECT_TRUE(t.nodes.contains("src/a.rs::Foreign#Impl"));
  EXPECT_EQ(member(t, "src/a.rs::Foreign#Impl", "go"), "src/a.rs::Foreign#Impl.go#Method");
  EXPECT_FALSE(t.top_level_classes.contains("Foreign"));
  // `h` is marked twice, by `_static` on the item and by `_static_fns` on the record; the set
  // holds it once.
  EXPECT_EQ(t.static_ids.size(), 1u);
}

TEST(SymbolIndexes, MissingRequiredKeyFails) {
  // The item lacks `qualified_name`, which the walk needs to form its id; the error leaves the
  // build instead of the item being skipped.
  Value bad =
      Value::new_dict({{"name", Value("f")}, {"type", Value("Function")}, {"children", strs({})}});
  EXPECT_THROW(build_symbol_indexes({record("a.py", "python", {}, {bad})}), RecordError);
}

TEST(SymbolIndexes, PopularNamesStayDistinct) {
  core::List results;
  for (int i = 0; i < 50; ++i) {
    std::string p = std::to_string(i);
    p.append(".py");
    results.push_back(record(p, "python", {}, {item("main", "main#Function", "Function")}));
  }
  results.push_back(results.front());  // the same record twice adds nothing
  SymbolIndexes t = build_symbol_indexes(results);
  EXPECT_EQ(ids_of(t.top_level_by_name, "main").size(), 50u);
}

// ---- C++ out-of-line members ---------------------------------------------------------

Value cpp_file(const char* path, std::vector<Value> structure,
               std::vector<const char*> includes = {}) {
  Value r = record(path, "cpp", {}, std::move(structure));
  core::List imps;
  // Each include becomes an import whose `resolved` list holds one record path, which is what
  // links a definition's file to a header.
  for (const char* inc : includes) {
    Value imp = import_record("#include");
    imp.as_dict().set("resolved", strs({inc}));
    imps.push_back(imp);
  }
  r.as_dict().set("imports", Value::new_list(std::move(imps)));
  return r;
}

// The class declares `m` itself, so after association the member entry must have moved from the
// declaration to the definition.
Value owner(const char* name) {
  return item(name, std::string(name) + "#Class", "Class",
              {item("m", std::string(name) + "#Class.m#Method0", "Method")});
}
// The owner stays part of the item's name, as in `Owner::m`; varying `tag` gives two definitions
// of one name distinct ids.
Value def(const char* name, const char* tag = "#Function0") {
  return item(name, std::string(name) + tag, "Function");
}

// Owners are sought nearest first: the definition's own file, then its includes, then the whole
// codebase. Two included matches leave the definition free. The loop expects the definition as the
// last item of the last record, and that record to be a.cpp, so new cases must keep this layout.
TEST(CppOutOfLine, OwnerLadder) {
  struct Case {
    const char* label;
    std::vector<Value> records;
    std::string want_owner;  // "" : the definition stays free
  };
  std::vector<Case> cases;
  cases.push_back({"same file beats include",
                   {cpp_file("o.h", {owner("Owner")}),
                    cpp_file("a.cpp", {owner("Owner"), def("Owner::m")}, {"o.h"})},
                   "a.cpp::Owner#Class"});
  cases.push_back({"first of several in the same file",
                   {cpp_file("a.cpp", {item("Owner", "Owner#Struct", "Struct"), owner("Owner"),
                                       def("Owner::m")})},
                   "a.cpp::Owner#Struct"});
  // Both headers declare `Owner`, so a codebase-wide match would be ambiguous; the include settles
  // it, and the `ns::` prefix does not prevent the match.
  cases.push_back({"the one included",
                   {cpp_file("o.h", {owner("Owner")}), cpp_file("p.h", {owner("Owner")}),
                    cpp_file("a.cpp", {def("ns::Owner::m")}, {"o.h"})},
                   "o.h::Owner#Class"});
  cases.push_back({"two included",
                   {cpp_file("o.h", {owner("Owner")}), cpp_file("p.h", {owner("Owner")}),
                    cpp_file("a.cpp", {def("Owner::m")}, {"o.h", "p.h"})},
                   ""});
  cases.push_back({"unique in the codebase",
                   {cpp_file("o.h", {owner("Owner")}), cpp_file("a.cpp", {def("Owner::m")})},
                   "o.h::Owner#Class"});
  cases.push_back({"absent", {cpp_file("a.cpp", {def("Owner::m")})}, ""});
  // `Inner` is a child of `Outer`, so the table of top-level classes has no entry for it.
  cases.push_back({"nested owner is not top level",
                   {cpp_file("o.h", {item("Outer", "Outer#Class", "Class", {owner("Inner")})}),
                    cpp_file("a.cpp", {def("Outer::Inner::m")})},
                   ""});
  cases.push_back({"template arguments stay in the name",
                   {cpp_file("o.h", {owner("Owner")}), cpp_file("a.cpp", {def("Owner<T>::m")})},
                   ""});
  cases.push_back({"no owner before ::",
                   {cpp_file("o.h", {owner("Owner")}), cpp_file("a.cpp", {def("::m")})},
                   ""});
  for (Case& c : cases) {
    core::List results(c.records.begin(), c.records.end());
    SymbolIndexes t = build_symbol_indexes(results);
    const Value& last = results.back();
    std::string def_id =
        "a.cpp::" +
        (*last.get("structure"))[last.get("structure")->size() - 1].get("qualified_name")->as_str();
    std::string name =
        (*last.get("structure"))[last.get("structure")->size() - 1].get("name")->as_str();
    if (c.want_owner.empty()) {
      EXPECT_EQ(parent_of(t, def_id), "a.cpp::<module>") << c.label;
    } else {
      EXPECT_EQ(parent_of(t, def_id), c.want_owner) << c.label;
      // Where the owner declares `m`, its declaration held this entry until the association
      // replaced it with the definition.
      EXPECT_EQ(member(t, c.want_owner, "m"), def_id) << c.label;
    }
    // The definition keeps its entries under its whole name.
    EXPECT_EQ(member(t, "a.cpp::<module>", name), def_id) << c.label;
    EXPECT_EQ(ids_of(t.top_level_by_name, name), Ids{def_id}) << c.label;
  }
}

TEST(CppOutOfLine, LaterOverloadIsTheMemberAndCIsLeftAlone) {
  core::List results{cpp_file("o.h", {owner("Owner")}),
                     cpp_file("a.cpp", {def("Owner::m", "#Function$aaaaaa"),
                                        def("Owner::m", "#Function$bbbbbb")})};
  SymbolIndexes t = build_symbol_indexes(results);
  // The earlier overload still gets the class as its parent, but the member table has one slot per
  // name and the later definition takes it.
  EXPECT_EQ(parent_of(t, "a.cpp::Owner::m#Function$aaaaaa"), "o.h::Owner#Class");
  EXPECT_EQ(member(t, "o.h::Owner#Class", "m"), "a.cpp::Owner::m#Function$bbbbbb");

  // The same name in a C record is not associated, even with a single matching class in the
  // codebase.
  Value c = record("a.c", "c", {}, {def("Owner::m")});
  t = build_symbol_indexes({cpp_file("o.h", {owner("Owner")}), c});
  EXPECT_EQ(parent_of(t, "a.c::Owner::m#Function0"), "a.c::<module>");
}

}  // namespace
}  // namespace strelka2

/*
 * Checks base resolution, type merging and chain lookup on small hand-built records. Most tests
 * pass their records through build, which makes the symbol tables and then the ancestry, and
 * compare the resulting ids, spelled path::Name#Kind. The tests for bare names and raw extends
 * call their function directly, without those tables.
 */
#include "strelka2/resolve/class_ancestry.h"

#include <gtest/gtest.h>

#include "strelka2/resolve/test_records.h"

namespace strelka2 {
namespace {

using namespace test_records;
using Ids = std::vector<std::string>;

// The kind becomes the tag of the qualified name, so cls("Base") in a.py has the id
// a.py::Base#Class. The "extends" key is set just when bases are given, which also exercises
// records that lack it.
Value cls(const char* name, std::initializer_list<std::string_view> bases = {},
          std::vector<Value> children = {}, const char* kind = "Class") {
  std::string qn = std::string(name) + "#" + kind;
  Value it = item(name, qn, kind, std::move(children));
  if (bases.size()) it.as_dict().set("extends", strs(bases));
  return it;
}

// The owner is passed with its tag: "A#Class" and "m" give A#Class.m#Method.
Value method(const char* owner_qn, const char* name) {
  return item(name, std::string(owner_qn) + "." + name + "#Method", "Method");
}

// Keeps the symbol tables next to the ancestry, since chain lookups need `members` and a second
// merge needs `top_level_classes`.
struct Built {
  SymbolIndexes t;
  ClassAncestry a;
};

Built build(const core::List& results, const NameBindings& nb = {}) {
  // The ancestry starts empty and is filled on the next line, because building it reads the tables
  // just stored in `b.t`.
  Built b{build_symbol_indexes(results), {}};
  b.a = build_class_ancestry(results, b.t.top_level_classes, nb);
  return b;
}

// A class without an entry and one with an empty list look the same here, so tests that care about
// a missing entry ask `contains` instead.
Ids bases_of(const ClassAncestry& a, std::string_view id) {
  const std::vector<std::string>* b = a.class_bases.find(id);
  return b ? *b : Ids{};
}

NameBindings binding(const char* file, const char* local, const char* path, const char* name) {
  NameBindings nb;
  nb[file].set(local, BoundName{path, name});
  return nb;
}

TEST(ClassAncestry, BareNames) {
  // The cases pin the order of the cuts: a.b::C loses "a." first and "b::" second, and <T> is cut
  // at index 0, which leaves nothing to look up.
  const std::pair<const char*, const char*> cases[] = {{"pkg.mod.Base", "Base"},
                                                       {"ns::Base<T>", "Base"},
                                                       {"Generic[T]", "Generic"},
                                                       {"mixin(B, C)", "mixin"},
                                                       {"  Spaced  ", "Spaced"},
                                                       {"a.b::C", "C"},
                                                       {"<T>", ""},
                                                       {"", ""}};
  for (auto [in, want] : cases) EXPECT_EQ(bare_base_name(in), want) << in;
}

TEST(ClassAncestry, EvidenceLadder) {
  // Two files define Base, so uniqueness cannot settle m.Base. The binding of c.py picks b.py, and
  // without it the class gets no entry.
  core::List two_bases{record("a.py", "python", {}, {cls("Base")}),
                       record("b.py", "python", {}, {cls("Base")}),
                       record("c.py", "python", {}, {cls("Sub", {"m.Base"})})};
  EXPECT_EQ(
      bases_of(build(two_bases, binding("c.py", "Base", "b.py", "Base")).a, "c.py::Sub#Class"),
      Ids{"b.py::Base#Class"});
  EXPECT_FALSE(build(two_bases).a.class_bases.contains("c.py::Sub#Class"));

  // The local name B differs from the class name Base, so the class table has nothing under B and
  // the answer has to come through the binding.
  core::List aliased{record("m.py", "python", {}, {cls("Base")}),
                     record("x.py", "python", {}, {cls("Base")}),
                     record("c.py", "python", {}, {cls("Sub", {"B"})})};
  EXPECT_EQ(bases_of(build(aliased, binding("c.py", "B", "m.py", "Base")).a, "c.py::Sub#Class"),
            Ids{"m.py::Base#Class"});

  // Candidates of another kind or language count too: the TypeScript enum makes Config ambiguous
  // for the Python class.
  core::List kinds{record("a.py", "python", {}, {cls("Config")}),
                   record("b.ts", "typescript", {}, {cls("Config", {}, {}, "Enum")}),
                   record("c.py", "python", {}, {cls("Sub", {"Config"})})};
  EXPECT_TRUE(build(kinds).a.class_bases.empty());

  // The binding points to m.py, yet the class in the declaring file wins because it is tried
  // first.
  core::List same_file{record("m.py", "python", {}, {cls("Base")}),
                       record("c.py", "python", {}, {cls("Base"), cls("Sub", {"Base"})})};
  EXPECT_EQ(
      bases_of(build(same_file, binding("c.py", "Base", "m.py", "Base")).a, "c.py::Sub#Class"),
      Ids{"c.py::Base#Class"});

  // A nested class is no candidate for a bare name, even when it is the sole Inner, though its id
  // is still collected.
  core::List nested{record("a.py", "python", {},
                           {cls("Outer", {}, {item("Inner", "Outer#Class.Inner#Class", "Class")})}),
                    record("c.py", "python", {}, {cls("Sub", {"Inner"})})};
  Built n = build(nested);
  EXPECT_TRUE(n.a.class_bases.empty());
  EXPECT_TRUE(n.a.class_ids.contains("a.py::Outer#Class.Inner#Class"));

  // Unique in the codebase; duplicates of one resolved base stay.
  core::List unique{record("a.py", "python", {}, {cls("Base")}),
                    record("c.py", "python", {}, {cls("Sub", {"Base", "x.Base", "Missing"})})};
  // Base and x.Base both reduce to the one class in a.py and are kept as two entries, while
  // Missing resolves to nothing and is dropped.
  EXPECT_EQ(bases_of(build(unique).a, "c.py::Sub#Class"),
            (Ids{"a.py::Base#Class", "a.py::Base#Class"}));
}

TEST(ClassAncestry, ClassNamedLikeItsImportedBase) {
  // Foo in c.py comes first by the same-file rule but is the declaring class itself, so it is
  // skipped and the import is used. With no other Foo, as in `alone`, no candidate is left and the
  // class does not become its own base.
  NameBindings nb = binding("c.py", "Foo", "m.py", "Foo");
  core::List results{record("m.py", "python", {}, {cls("Foo")}),
                     record("c.py", "python", {}, {cls("Foo", {"Foo"})})};
  EXPECT_EQ(bases_of(build(results, nb).a, "c.py::Foo#Class"), Ids{"m.py::Foo#Class"});
  core::List alone{record("c.py", "python", {}, {cls("Foo", {"Foo"})})};
  EXPECT_TRUE(build(alone).a.class_bases.empty());
}

// Builds one assignment as alias_base reads it: the right-hand text, its kind, and an "aug" flag
// that is present just for augmented ones.
Value assign(const char* rhs, const char* kind, bool aug = false) {
  Value a = Value::new_dict({{"rhs", Value(rhs)}, {"kind", Value(kind)}});
  if (aug) a.as_dict().set("aug", Value(true));
  return a;
}

TEST(ClassAncestry, AliasHop) {
  struct Case {
    const char* label;
    std::vector<Value> assignments;
    Ids want;
  };
  // Just the first case yields a base: B[Resp] is cut to B, so both assignments agree on one
  // class. Each of the others trips a different condition of the alias hop.
  const std::vector<Case> cases = {
      {"two branches, one class",
       {assign("B[Resp]", "subscript"), assign("B", "name")},
       {"b.py::B#Class"}},
      {"two classes", {assign("B", "name"), assign("C", "name")}, {}},
      {"a call", {assign("make()", "call")}, {}},
      {"an attribute", {assign("mod.B", "attribute")}, {}},
      {"augmented", {assign("B", "name", true)}, {}},
      {"alias of an alias", {assign("_Other", "name")}, {}},
      {"assigned to itself", {assign("_Base", "name")}, {}},
      {"no assignment", {}, {}},
  };
  for (const Case& c : cases) {
    Value defs = Value::new_dict();
    defs.as_dict().set("_Base",
                       Value::new_list(core::List(c.assignments.begin(), c.assignments.end())));
    // _Other really does lead to B, so the alias-of-an-alias case comes out empty because of the
    // one-hop limit and not for want of a definition.
    defs.as_dict().set("_Other", Value::new_list({assign("B", "name")}));
    Value sub = with(record("s.py", "python", {}, {cls("Sub", {"_Base"})}), "_scope_defs",
                     Value::new_dict({{"<module>", defs}}));
    // No class is called _Base in these records, so resolution gets past the class table and
    // reaches the alias step.
    core::List results{record("b.py", "python", {}, {cls("B"), cls("C")}), sub};
    EXPECT_EQ(bases_of(build(results).a, "s.py::Sub#Class"), c.want) << c.label;
  }
}

TEST(ClassAncestry, RubyReopenedTypes) {
  core::List results{
      record("a.rb", "ruby", {}, {cls("Base"), cls("Widget", {"Base"})}),
      record("b.rb", "ruby", {}, {cls("Widget")}),
      record("c.rb", "ruby", {}, {cls("Widget")}),
      record("d.rb", "ruby", {}, {cls("Widget", {}, {}, "Module")}),
  };
  Built b = build(results);
  // The declared base stays in front, and the reopened declarations follow in record order.
  EXPECT_EQ(bases_of(b.a, "a.rb::Widget#Class"),
            (Ids{"a.rb::Base#Class", "b.rb::Widget#Class", "c.rb::Widget#Class"}));
  EXPECT_EQ(bases_of(b.a, "b.rb::Widget#Class"), (Ids{"a.rb::Widget#Class", "c.rb::Widget#Class"}));
  EXPECT_EQ(bases_of(b.a, "c.rb::Widget#Class"), (Ids{"a.rb::Widget#Class", "b.rb::Widget#Class"}));
  // The tag is part of the group key, so Widget#Module forms a group of one and is linked to
  // nothing.
  EXPECT_FALSE(b.a.class_bases.contains("d.rb::Widget#Module"));
  // Three classes, each linked to the two others, make 3 * 2 = 6 ordered pairs.
  EXPECT_EQ(b.a.merged_links.size(), 6u);
  EXPECT_TRUE(b.a.merged_links.contains(StrPairView{"b.rb::Widget#Class", "c.rb::Widget#Class"}));

  // Idempotent over its own output.
  ClassBases again = b.a.class_bases;
  LinkSet more = merge_ancestry_links(results, b.a.class_ids, again, b.t.top_level_classes);
  EXPECT_TRUE(more.empty());
  // The sizes are compared first, so that the loop below, which looks up each key of `again`, also
  // proves that no key was added or lost.
  ASSERT_EQ(again.size(), b.a.class_bases.size());
  for (const auto& e : again) EXPECT_EQ(e.value, *b.a.class_bases.find(e.key));
}

TEST(ClassAncestry, RustOrphanImpls) {
  Value impl = item("Point", "Point#Impl", "Impl", {method("Point#Impl", "norm")});
  // "_impl_types" lists the impl by its tagged qualified name; the merge strips it to Point and
  // finds the struct in the other file.
  Value orphan =
      with(record("src/ops.rs", "rust", {}, {impl}), "_impl_types", strs({"Point#Impl"}));
  core::List one{record("src/point.rs", "rust", {}, {cls("Point", {}, {}, "Struct")}), orphan};
  Built b = build(one);
  EXPECT_EQ(bases_of(b.a, "src/ops.rs::Point#Impl"), Ids{"src/point.rs::Point#Struct"});
  EXPECT_EQ(bases_of(b.a, "src/point.rs::Point#Struct"), Ids{"src/ops.rs::Point#Impl"});
  EXPECT_EQ(b.a.merged_links.size(), 2u);
  // The struct has no norm of its own, so the search follows the merged link to the impl and finds
  // it there.
  EXPECT_EQ(
      resolve_on_class_chain("src/point.rs::Point#Struct", "norm", b.a.class_bases, b.t.members),
      "src/ops.rs::Point#Impl.norm#Method");

  // A second struct called Point raises the candidate count to 2, and the impl is linked to
  // neither.
  core::List two{record("src/point.rs", "rust", {}, {cls("Point", {}, {}, "Struct")}),
                 record("src/other.rs", "rust", {}, {cls("Point", {}, {}, "Struct")}), orphan};
  EXPECT_TRUE(build(two).a.merged_links.empty());
}

TEST(ClassAncestry, ChainLookup) {
  // D reaches m through B's base A and also directly in its second base C. P and Q extend each
  // other, which makes a cycle with no m in it.
  core::List results{
      record("h.py", "python", {},
             {cls("A", {}, {method("A#Class", "m")}), cls("B", {"A"}),
              cls("C", {}, {method("C#Class", "m")}), cls("D", {"B", "C"}),
              cls("E", {}, {method("E#Class", "m")}), cls("P", {"Q"}), cls("Q", {"P"})})};
  Built b = build(results);
  const auto& cb = b.a.class_bases;
  const auto& mem = b.t.members;
  // The visits run D, B, A, so A's m is found before C is looked at.
  EXPECT_EQ(resolve_on_class_chain("h.py::D#Class", "m", cb, mem), "h.py::A#Class.m#Method");
  EXPECT_EQ(resolve_on_class_chain("h.py::E#Class", "m", cb, mem), "h.py::E#Class.m#Method");
  EXPECT_EQ(resolve_on_class_chain("h.py::E#Class", "x", cb, mem), "");
  SeenClasses seen;
  EXPECT_EQ(resolve_on_class_chain("h.py::P#Class", "m", cb, mem, seen), "");
  // P and Q are each recorded once; the second arrival at P is skipped, which is what ends the
  // search.
  EXPECT_EQ(seen.size(), 2u);
  // A class seen already is not searched again.
  EXPECT_EQ(resolve_on_class_chain("h.py::P#Class", "m", cb, mem, seen), "");
}

TEST(ClassAncestry, RawExtendsMergesRepeatedDeclarations) {
  // X is declared twice and yields one id with the names merged: B is already held, and the second
  // C is dropped because the first was just added. The function f adds no id, but the class Local
  // inside it does, which makes two ids.
  Value f = record(
      "a.ts", "typescript", {},
      {cls("X", {"A", "B"}), cls("X", {"B", "C", "C"}),
       item("f", "f#Function", "Function",
            {with(item("Local", "f#Function.Local#Class", "Class"), "extends", strs({"A"}))})});
  IdSet class_ids;
  RawExtendsMap raw;
  collect_raw_extends(f, class_ids, raw);
  EXPECT_EQ(class_ids.size(), 2u);
  ASSERT_EQ(raw.size(), 2u);
  ASSERT_TRUE(raw.contains("a.ts::X#Class") && raw.contains("a.ts::f#Function.Local#Class"));
  EXPECT_EQ(raw.find("a.ts::X#Class")->names, (Ids{"A", "B", "C"}));
  EXPECT_EQ(raw.find("a.ts::f#Function.Local#Class")->file_path, "a.ts");
}

}  // namespace
}  // namespace strelka2

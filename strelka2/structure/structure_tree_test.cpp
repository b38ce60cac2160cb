/*
 * Feeds hand-made grammar pack entries to the tree builder, with no root and with real Java and
 * Python parses, so that spans and names can be chosen freely. The checks cover the items made
 * without a parse, the dropping of noise and the widening of a token's span. The last test leaves
 * the builder aside and tags a small hand-built tree.
 */
#include "strelka2/structure/structure_tree.h"

#include <gtest/gtest.h>

#include "strelka2/structure/uid_tags.h"

namespace strelka2 {
namespace {

using grammar_pack::ProcessResult;
using grammar_pack::StructureEntry;

// Returns the entry's index, which is how parents name their children. Keep the index rather than
// a reference, since the next push may move the entries. `line` counts from 0 and serves as both
// start and end.
uint32_t add(ProcessResult& r, std::optional<std::string> name, std::string kind, uint32_t s,
             uint32_t e, uint32_t line = 0) {
  StructureEntry entry;
  entry.name = std::move(name);
  entry.kind = std::move(kind);
  entry.span = {s, e, line, line};
  r.entries.push_back(entry);
  return static_cast<uint32_t>(r.entries.size() - 1);
}

TEST(BuildStructureTree, WithoutARootEntriesAloneGiveTheItems) {
  ProcessResult r;
  uint32_t cls = add(r, "A", "Class", 0, 50, 2);
  uint32_t fn = add(r, std::nullopt, "Method", 10, 20, 3);
  r.entries[cls].children.push_back(fn);
  std::vector<uint32_t> top{cls};
  ItemPool pool;
  core::Node none;
  NodeIndex index(none);
  FileSyntax syntax{none, "python", index, pool};
  ItemList items = build_structure_tree(r, top, syntax);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0]->start_line, 3);
  ASSERT_EQ(items[0]->children.size(), 1u);
  const Item* m = items[0]->children[0];
  EXPECT_EQ(m->qualified_name, "A.<anonymous>");
  // Compares the exact keys and their order, so a declaration fact or an inferred-name mark would
  // fail the test.
  EXPECT_EQ(std::vector<Key>(m->keys_begin(), m->keys_end()),
            (std::vector<Key>{Key::name, Key::qualified_name, Key::type, Key::start_line,
                              Key::end_line, Key::start_byte, Key::end_byte, Key::children}));
}

TEST(BuildStructureTree, NoiseEntriesAreDropped) {
  std::string source = "class A { Class<?> c = String.class; }\n";
  auto tree = core::Tree::parse("java", source);
  ProcessResult r;
  uint32_t a = add(r, "A", "Class", 0, static_cast<uint32_t>(source.find('}') + 1));
  uint32_t lit = static_cast<uint32_t>(source.find("String.class"));
  // Both entries cover the 12 bytes of `String.class` and differ only in the name, so the name
  // alone decides which one is dropped.
  uint32_t noise = add(r, "", "Class", lit, lit + 12);
  uint32_t kept = add(r, "Named", "Class", lit, lit + 12);
  r.entries[a].children = {noise, kept};
  ItemPool pool;
  NodeIndex index(tree->root());
  FileSyntax syntax{tree->root(), "java", index, pool};
  ItemList items = build_structure_tree(r, {a}, syntax);
  ASSERT_EQ(items[0]->children.size(), 1u);
  EXPECT_EQ(items[0]->children[0]->name, "Named");
}

TEST(BuildStructureTree, ATokenSpanIsWidenedToItsDeclaration) {
  std::string source = "def foo(a):\n    pass\n";
  auto tree = core::Tree::parse("python", source);
  ProcessResult r;
  uint32_t e = add(r, "foo", "Function", 4, 7);  // the name token only
  ItemPool pool;
  NodeIndex index(tree->root());
  FileSyntax syntax{tree->root(), "python", index, pool};
  ItemList items = build_structure_tree(r, {e}, syntax);
  // The start moves from byte 4 back to `def` at 0, and the end reaches the body on the second
  // line; the parameters are found only because the whole definition was reached.
  EXPECT_EQ(items[0]->start_byte, 0u);
  EXPECT_EQ(items[0]->end_line, 2);
  EXPECT_EQ(items[0]->parameters, std::vector<std::string>{"a"});
}

TEST(TagQualifiedNames, PrefixesKindsAndTheTagMap) {
  ItemPool pool;
  auto make = [&](std::string name, std::string qn, std::string type) {
    Item* it = pool.make();
    it->name = std::move(name);
    it->qualified_name = std::move(qn);
    it->type = std::move(type);
    it->mark(Key::name);
    it->mark(Key::qualified_name);
    // An empty type leaves the key unmarked, as for `blank` below.
    if (!it->type.empty()) it->mark(Key::type);
    return it;
  };
  Item* a = make("A", "A", "Class");
  Item* b = make("B", "A.B", "Class");
  Item* m = make("m", "A.B.m", "Method");
  Item* odd = make("o", "Other.o", "Function");  // not under its parent's name
  Item* blank = make("n", "", "");
  Item* twin = make("A", "A", "Struct");
  b->children = {m};
  a->children = {b, odd};
  ItemList tree{a, blank, twin};
  TagMap map;
  tag_qualified_names(tree, "java", &map);
  // Each parent's tag is carried into the names below it. The Java method's tag ends in its
  // parameter count, here 0; class tags have none.
  EXPECT_EQ(m->qualified_name, "A#Class.B#Class.m#Method0");
  EXPECT_EQ(odd->qualified_name, "Other.o#Function0");
  // With neither qualified name nor type, the plain name and `Symbol` stand in.
  EXPECT_EQ(blank->qualified_name, "n#Symbol");
  EXPECT_EQ(map.at("A"), "A#Struct");  // the later of two items of one name
  m->parameters = {"x", "y"};
  m->mark(Key::parameters);
  // The same two parameters count in Java but not in Python.
  EXPECT_EQ(_uid_tag(*m, "java"), "#Method2");
  EXPECT_EQ(_uid_tag(*m, "python"), "#Method");
}

}  // namespace
}  // namespace strelka2

/*
 * Checks the segment index against a plain scan of the same flat view, first on random trees and
 * then on a small hand-built one with known edges and a tie. The receiver map is tested apart, on
 * a tree with one owned method and one method at the top. Items are made by hand, without a parse.
 */
#include "strelka2/structure/scope_lookup.h"

#include <gtest/gtest.h>

#include <random>

namespace strelka2 {
namespace {

// Gives the item its name as qualified name too, copied before the move empties `name`. Keys are
// marked by hand, since setting a member does not mark it.
Item* make(ItemPool& pool, std::string name, std::string type, uint32_t s, uint32_t e) {
  Item* it = pool.make();
  it->qualified_name = name;
  it->name = std::move(name);
  it->type = std::move(type);
  it->start_byte = s;
  it->end_byte = e;
  for (Key k :
       {Key::name, Key::qualified_name, Key::type, Key::start_byte, Key::end_byte, Key::children})
    it->mark(k);
  return it;
}

// The lookups as a scan of the flat view: smallest span, first in the view on ties.
const Item* scan(const ItemList& flat, uint32_t off, int which) {
  const Item* best = nullptr;
  for (const Item* it : flat) {
    if (!(it->start_byte <= off && off < it->end_byte)) continue;
    if (which == 0 && !it->is_callable()) continue;
    if (which == 1 && it->is_callable()) continue;
    // Strictly less, so an equal span found later in the view never replaces an earlier one.
    if (!best || it->end_byte - it->start_byte < best->end_byte - best->start_byte) best = it;
  }
  return best;
}

TEST(ScopeIndex, AgreesWithAScanOnRandomTrees) {
  // The fixed seed makes a failure repeatable.
  std::mt19937 rng(11);
  for (int round = 0; round < 200; ++round) {
    ItemPool pool;
    ItemList tree;
    // Twelve items on 61 offsets make shared bounds, overlaps and equal spans likely; equal ends
    // give an empty span, which neither side may return.
    std::uniform_int_distribution<uint32_t> pos(0, 60);
    std::uniform_int_distribution<int> kind(0, 2);
    const char* kinds[] = {"Function", "Method", "Class"};
    for (int i = 0; i < 12; ++i) {
      uint32_t a = pos(rng), b = pos(rng);
      if (a > b) std::swap(a, b);
      Item* it = make(pool, "x", kinds[kind(rng)], a, b);
      // Nest some items under earlier ones, overlapping or not, to vary the flat order.
      if (!tree.empty() && kind(rng) == 0)
        tree[rng() % tree.size()]->children.push_back(it);
      else
        tree.push_back(it);
    }
    ItemList flat = flatten_for_call_attribution(tree);
    ScopeIndex index(flat);
    // Runs past 60, the largest possible end, to cover offsets after the last bound.
    for (uint32_t off = 0; off <= 62; ++off) {
      EXPECT_EQ(index.enclosing_function(off), scan(flat, off, 0)) << off;
      EXPECT_EQ(index.enclosing_type(off), scan(flat, off, 1)) << off;
      EXPECT_EQ(index.enclosing_scope(off), scan(flat, off, 2)) << off;
    }
  }
}

TEST(ScopeIndex, EdgesAndTies) {
  ItemPool pool;
  Item* cls = make(pool, "C", "Class", 0, 100);
  Item* same = make(pool, "S", "Class", 0, 100);  // same span, child: the parent wins
  Item* m = make(pool, "m", "Method", 10, 20);
  cls->children = {same, m};
  ItemList tree{cls};
  ItemList flat = flatten_for_call_attribution(tree);
  ScopeIndex index(flat);
  EXPECT_EQ(index.enclosing_scope(5), cls);
  EXPECT_EQ(index.enclosing_function(10), m);        // start inside
  EXPECT_EQ(index.enclosing_function(20), nullptr);  // end outside
  EXPECT_EQ(index.enclosing_type(15), cls);
  EXPECT_EQ(index.enclosing_scope(100), nullptr);
}

TEST(RecvScopes, MethodsUnderAnOwnerOnly) {
  ItemPool pool;
  Item* t = make(pool, "T", "Struct", 0, 10);
  Item* m = make(pool, "T.M", "Method", 20, 30);
  m->recv = std::string("t");
  m->mark(Key::recv);
  // Has a receiver but no parent in the tree, so it must be left out of the map.
  Item* top = make(pool, "F", "Method", 40, 50);
  top->recv = std::string("x");
  top->mark(Key::recv);
  t->children = {m};
  core::Value scopes = _collect_recv_scopes({t, top});
  ASSERT_EQ(scopes.as_dict().size(), 1u);
  EXPECT_EQ(*scopes.get("T.M"), core::Value::new_tuple({core::Value("t"), core::Value("T")}));
}

}  // namespace
}  // namespace strelka2

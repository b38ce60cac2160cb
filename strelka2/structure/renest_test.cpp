/*
 * Tests the containment pass against a slow reference that applies its rules directly, and against
 * two small trees worked out by hand. Random trees are built twice from the same spans and
 * parents, one copy goes through each form, and the rendered results must match. Rendering
 * includes names, spans and nesting, so a wrong owner, order or qualified name shows up.
 */
#include "strelka2/structure/renest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>

namespace strelka2 {
namespace {

Item* make(ItemPool& pool, std::string name, uint32_t s, uint32_t e) {
  Item* it = pool.make();
  // Copied before the next line moves the string away.
  it->qualified_name = name;
  it->name = std::move(name);
  it->type = "Function";
  it->start_byte = s;
  it->end_byte = e;
  for (Key k :
       {Key::name, Key::qualified_name, Key::type, Key::start_byte, Key::end_byte, Key::children})
    it->mark(k);
  return it;
}

bool contains(const Item* o, const Item* i) {
  // Equal spans do not contain each other, otherwise two such items could each claim the other.
  if (o->start_byte == i->start_byte && o->end_byte == i->end_byte) return false;
  return o->start_byte <= i->start_byte && i->end_byte <= o->end_byte;
}

// The pass as its rules read: the pre-order rebuilt and scanned for every item.
void renest_by_scans(ItemList& tree) {
  ItemList snapshot = tree;
  auto span = [](const Item* it) { return it->end_byte - it->start_byte; };
  std::stable_sort(snapshot.begin(), snapshot.end(),
                   [&](const Item* a, const Item* b) { return span(a) < span(b); });
  for (Item* x : snapshot) {
    // Flattened again for every item, so ties are settled by the pre-order that earlier moves have
    // left.
    ItemList flat = flatten_for_call_attribution(tree);
    ItemList own = flatten_for_call_attribution({x});
    Item* owner = nullptr;
    for (Item* y : flat) {
      if (y == x || !contains(y, x) || std::find(own.begin(), own.end(), y) != own.end()) continue;
      // The strict comparison keeps the first of equally small containers, which is the earlier
      // one in pre-order.
      if (!owner || span(y) < span(owner)) owner = y;
    }
    if (!owner) continue;
    // x is still at the top level here, since each snapshot item is moved at most once and just in
    // its own turn.
    tree.erase(std::find(tree.begin(), tree.end(), x));
    owner->children.push_back(x);
    requalify(x, owner->qualified_name);
  }
  for (Item* it : flatten_for_call_attribution(tree))
    std::stable_sort(it->children.begin(), it->children.end(),
                     [](const Item* a, const Item* b) { return a->start_byte < b->start_byte; });
}

std::string render(const ItemList& items) {
  std::string out;
  for (const Item* it : items) {
    // Each item ends with a space, also inside parentheses: a child of O prints as
    // "O[0,100](O.I[10,50] ) ".
    out += it->qualified_name;
    out += '[';
    out += std::to_string(it->start_byte);
    out += ',';
    out += std::to_string(it->end_byte);
    out += ']';
    if (!it->children.empty()) {
      out += '(';
      out += render(it->children);
      out += ')';
    }
    out += " ";
  }
  return out;
}

TEST(Renest, AgreesWithTheScanningFormOnRandomTrees) {
  std::mt19937 rng(5);
  for (int round = 0; round < 300; ++round) {
    ItemPool pool_a, pool_b;
    ItemList a, b;
    std::uniform_int_distribution<uint32_t> pos(0, 40);
    // Gives 2 to 11 items; with positions limited to 0 to 40, equal and nested spans come up
    // often.
    int n = 2 + static_cast<int>(rng() % 10);
    std::vector<std::pair<uint32_t, uint32_t>> spans;
    std::vector<int> parent;
    for (int i = 0; i < n; ++i) {
      uint32_t s = pos(rng), e = pos(rng);
      if (s > e) std::swap(s, e);
      spans.emplace_back(s, e);
      // A parent is an earlier item or -1 for the top level. It is chosen without regard to spans,
      // so children wider than their parent are covered too.
      parent.push_back(i > 0 && rng() % 3 == 0 ? static_cast<int>(rng() % i) : -1);
    }
    // Both passes change items in place, so each needs its own copies from its own pool.
    for (auto* pair : {&a, &b}) {
      ItemPool& pool = pair == &a ? pool_a : pool_b;
      std::vector<Item*> made;
      for (int i = 0; i < n; ++i) {
        std::string name = "i";
        name += std::to_string(i);
        made.push_back(make(pool, std::move(name), spans[i].first, spans[i].second));
        if (parent[i] < 0)
          pair->push_back(made.back());
        else
          made[parent[i]]->children.push_back(made.back());
      }
    }
    _renest_contained_items(a);
    renest_by_scans(b);
    ASSERT_EQ(render(a), render(b)) << "round " << round;
  }
}

// The items a and b share one span and neither owns the other, while c starts inside them but ends
// at 15, past their end at 10.
TEST(Renest, EqualSpansStaySiblingsAndPartialOverlapsStay) {
  ItemPool pool;
  ItemList tree{make(pool, "a", 0, 10), make(pool, "b", 0, 10), make(pool, "c", 5, 15)};
  _renest_contained_items(tree);
  EXPECT_EQ(render(tree), "a[0,10] b[0,10] c[5,15] ");
}

TEST(Renest, SmallestContainerFirstInPreorderOnTies) {
  ItemPool pool;
  Item* outer = make(pool, "O", 0, 100);
  Item* inner = make(pool, "I", 10, 50);
  inner->qualified_name = "O.I";
  Item* twin = make(pool, "T", 10, 50);  // the same span as I, later in pre-order
  outer->children = {inner};
  ItemList tree{outer, twin, make(pool, "x", 20, 30)};
  _renest_contained_items(tree);
  EXPECT_EQ(render(tree), "O[0,100](O.I[10,50](O.I.x[20,30] ) O.T[10,50] ) ");
}

}  // namespace
}  // namespace strelka2

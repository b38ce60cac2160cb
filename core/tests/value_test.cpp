/*
 * Checks Value and Dict from the outside: kinds and truth values, handle sharing, insertion order,
 * equality, and deep copies. The tests separate identity, asked with is(), from equality, asked
 * with ==, because lists and dicts are shared handles whose changes show through every name. Dict
 * is also run step by step beside a plain vector of pairs that serves as the reference for order
 * and content. The last tests cover extreme shapes, a million nested containers and a list that
 * contains itself.
 */
#include "core/value.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace core {
namespace {

// Collects the keys in iteration order, so comparing the result checks order as well as
// membership.
std::vector<std::string> keys_of(const Dict& d) {
  std::vector<std::string> out;
  for (const auto& [k, v] : d) out.push_back(k);
  return out;
}

// Built by appending: GCC 12 warns falsely (-Wrestrict) on key_n(i).
std::string key_n(long n) {
  std::string k = "k";
  k += std::to_string(n);
  return k;
}

// Zero of either sign and empty strings or containers are false, while NaN is true because it is
// not equal to zero.
TEST(Value, KindsAndTruthiness) {
  struct Case {
    Value v;
    Kind kind;
    bool truthy;
  };
  std::vector<Case> cases = {
      {Value(), Kind::None, false},
      {Value(false), Kind::Bool, false},
      {Value(true), Kind::Bool, true},
      {Value(0), Kind::Int, false},
      {Value(-3), Kind::Int, true},
      {Value(0.0), Kind::Float, false},
      {Value(-0.0), Kind::Float, false},
      {Value(std::nan("")), Kind::Float, true},
      {Value(""), Kind::Str, false},
      {Value("x"), Kind::Str, true},
      {Value::new_list(), Kind::List, false},
      {Value::new_list({1}), Kind::List, true},
      {Value::new_tuple({}), Kind::Tuple, false},
      {Value::new_dict(), Kind::Dict, false},
      {Value::new_dict({{"a", 1}}), Kind::Dict, true},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(cases[i].v.kind(), cases[i].kind) << i;
    EXPECT_EQ(cases[i].v.truthy(), cases[i].truthy) << i;
  }
  EXPECT_EQ(sizeof(Value), 16u);
  // 2^64 - 1 does not fit a signed 64-bit integer, so the constructor is expected to fall back to
  // a float.
  EXPECT_EQ(Value(18446744073709551615ull).kind(), Kind::Float);
  EXPECT_EQ(Value(std::string(100, 'a')).as_str().size(), 100u);
}

TEST(Value, ListAndDictHandlesShare) {
  Value a = Value::new_list({1, 2});
  Value b = a;  // a second name for the same list
  b.as_list().push_back(3);
  EXPECT_EQ(a.size(), 3u);
  EXPECT_TRUE(a.is(b));
  // Equal content is not identity: a freshly built list with the same items fails is() but passes
  // == on the next line.
  EXPECT_FALSE(a.is(Value::new_list({1, 2, 3})));
  EXPECT_TRUE(a == Value::new_list({1, 2, 3}));

  Value row = Value::new_dict({{"n", 1}});
  Value table = Value::new_dict();
  table["x"] = row;
  table["y"] = row;
  // The write goes through the handle stored under "x", and the read below goes through "y"; both
  // reach the one dict named row.
  table["x"]["n"] = 5;
  EXPECT_EQ(table.get("y")->get("n")->as_int(), 5);
  EXPECT_TRUE(table.get("x")->is(*table.get("y")));
  // The three owners are row itself and the two entries of table. The temporary handles used above
  // must have released their counts.
  EXPECT_EQ(row.use_count(), 3u);
}

TEST(Dict, OrderDeleteReassign) {
  Dict d;
  for (const char* k : {"c", "a", "b"}) d.set(k, k);
  d.set("a", 10);  // keeps its place
  EXPECT_EQ(keys_of(d), (std::vector<std::string>{"c", "a", "b"}));
  EXPECT_EQ(d.find("a")->as_int(), 10);
  EXPECT_TRUE(d.erase("c"));
  EXPECT_FALSE(d.erase("c"));
  EXPECT_EQ(keys_of(d), (std::vector<std::string>{"a", "b"}));
  d.set("c", 1);  // a deleted key comes back at the end
  EXPECT_EQ(keys_of(d), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(d.pop("b").as_str(), "b");
  // Two separately built values of the same short text must satisfy is(), unlike two separately
  // built lists.
  EXPECT_TRUE(d.pop("b", Value("gone")).is(Value("gone")));
  // Indexing a missing key inserts it with None, which is why "" shows up in the key list below.
  EXPECT_TRUE(d[""].is_none());  // the empty key is a key like any other
  EXPECT_EQ(keys_of(d), (std::vector<std::string>{"a", "c", ""}));
  d.erase("");
  EXPECT_FALSE(d.contains(""));
}

// Random inserts, reassignments and deletes against a plain ordered model, across the
// sizes where the dict switches from scanning to its index and compacts tombstones.
TEST(Dict, MatchesOrderedModel) {
  // A fixed seed makes a failing run repeatable, and unsigned arithmetic makes the wraparound well
  // defined.
  uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    // The low bits of a generator with a power-of-two modulus repeat after short periods, so the
    // lowest eight are dropped before the callers take a remainder.
    return (seed >> 8) & 0xFFFFFF;
  };
  // The range bounds the number of distinct keys and so the size the dict can reach: 4 stays tiny
  // with constant key reuse, 5000 lets it grow.
  for (int range : {4, 20, 300, 5000}) {
    Dict d;
    std::vector<std::pair<std::string, int64_t>> model;
    for (int step = 0; step < 20000; ++step) {
      std::string key = key_n(next() % range);
      auto it = std::find_if(model.begin(), model.end(),
                             [&](const auto& p) { return p.first == key; });
      // Out of ten values, 0 to 4 write, 5 to 8 delete and 9 looks up, so about half the steps
      // write and two fifths delete.
      int op = next() % 10;
      if (op < 5) {
        d.set(key, step);
        if (it != model.end()) {
          it->second = step;
        } else {
          model.emplace_back(key, step);
        }
      } else if (op < 9) {
        // The expectation has to be checked before the model erases, since erasing invalidates the
        // iterator it compares.
        EXPECT_EQ(d.erase(key), it != model.end());
        if (it != model.end()) model.erase(it);
      } else {
        const Value* v = d.find(key);
        // An assertion rather than an expectation, because the branch below dereferences the
        // model's iterator whenever v is non-null.
        ASSERT_EQ(v != nullptr, it != model.end());
        if (v) {
          EXPECT_EQ(v->as_int(), it->second);
        }
      }
      ASSERT_EQ(d.size(), model.size());
    }
    std::vector<std::pair<std::string, int64_t>> got;
    for (const auto& [k, v] : d) got.emplace_back(k, v.as_int());
    EXPECT_EQ(got, model) << "range " << range;
    // Drain from the front, as a queue would.
    while (!model.empty()) {
      EXPECT_EQ(d.begin()->first, model.front().first);
      // The dict goes first: the key passed here lives in the model's front element, which the
      // next line destroys.
      d.erase(model.front().first);
      model.erase(model.begin());
    }
    EXPECT_TRUE(d.empty());
    EXPECT_TRUE(d.begin() == d.end());
  }
}

TEST(Dict, CopyIsShallowAndCompact) {
  Dict d;
  Value inner = Value::new_list();
  for (int i = 0; i < 40; ++i) d.set(key_n(i), i);
  // Leaves k30 to k39, so the copy is taken from a dict with many deleted entries. With "inner"
  // added, 11 keys remain, the count expected after the move.
  for (int i = 0; i < 30; ++i) d.erase(key_n(i));
  d.set("inner", inner);
  Dict c = d;
  EXPECT_EQ(keys_of(c), keys_of(d));
  // Replacing a value in the copy must leave the original entry at 35, while the nested list is
  // still the same object in both.
  c.set("k35", -1);
  EXPECT_EQ(d.find("k35")->as_int(), 35);
  EXPECT_TRUE(c.find("inner")->is(inner));
  Dict moved = std::move(c);
  EXPECT_EQ(moved.size(), 11u);
  EXPECT_EQ(c.size(), 0u);  // NOLINT: a moved-from dict is empty
}

// Numbers compare by value across bool, int and float, lists differ from tuples, and dicts ignore
// insertion order.
TEST(Value, PythonEquality) {
  struct Case {
    Value a, b;
    bool equal;
  };
  std::vector<Case> cases = {
      {Value(1), Value(1.0), true},
      {Value(true), Value(1), true},
      {Value(true), Value(1.0), true},
      {Value(false), Value(0.0), true},
      {Value(int64_t{9007199254740993}), Value(9007199254740992.0), false},
      {Value(std::nan("")), Value(std::nan("")), false},
      {Value(0.0), Value(-0.0), true},
      {Value(), Value(), true},
      {Value(), Value(0), false},
      {Value("1"), Value(1), false},
      {Value(""), Value(std::string()), true},
      {Value::new_list({1, 2}), Value::new_tuple({1, 2}), false},
      {Value::new_tuple({1, 2}), Value::new_tuple({1.0, true + 1}), true},
      {Value::new_list({1, Value::new_list({2})}), Value::new_list({1, Value::new_list({3})}),
       false},
      {Value::new_dict({{"a", 1}, {"b", 2}}), Value::new_dict({{"b", 2}, {"a", 1}}), true},
      {Value::new_dict({{"a", 1}}), Value::new_dict({{"b", 1}}), false},
      {Value::new_dict({{"a", 1}}), Value::new_dict({{"a", 1}, {"b", 1}}), false},
      {Value::new_dict({{"a", Value::new_list()}}), Value::new_dict({{"a", Value::new_dict()}}),
       false},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(cases[i].a == cases[i].b, cases[i].equal) << i;
    // Comparing in both directions catches a rule written for one order of operand kinds only.
    EXPECT_EQ(cases[i].b == cases[i].a, cases[i].equal) << i;
  }
}

// The one dict is reachable by three paths, two keys and a list item. The copy must hold one new
// dict for all three, not three separate ones and not the original.
TEST(Value, DeepCopyKeepsInternalSharing) {
  Value shared = Value::new_dict({{"n", 1}});
  Value doc = Value::new_dict({{"x", shared}, {"y", shared}, {"l", Value::new_list({shared})}});
  Value copy = doc.deep_copy();
  EXPECT_TRUE(copy == doc);
  EXPECT_FALSE(copy.is(doc));
  EXPECT_FALSE(copy.get("x")->is(shared));
  EXPECT_TRUE(copy.get("x")->is(*copy.get("y")));
  EXPECT_TRUE(copy.get("l")->as_list()[0].is(*copy.get("x")));
  (*copy.get("x"))["n"] = 2;
  // The write above reached the copy's dict through "x": the original keeps 1, and the copy's "y"
  // sees 2.
  EXPECT_EQ(shared.get("n")->as_int(), 1);
  EXPECT_EQ(copy.get("y")->get("n")->as_int(), 2);
  EXPECT_TRUE(Value::new_tuple({1}).deep_copy().is_tuple());
}

// Nesting far deeper than the native stack could recurse through: compare, copy, free.
TEST(Value, DeepNestingNeedsNoRecursion) {
  // Builds a chain in which lists and dicts alternate, so both kinds of child are followed. For i
  // = 0 the root list receives a dict, for i = 1 that dict receives a list, and so on.
  auto build = [] {
    Value root = Value::new_list();
    Value cur = root;
    for (int i = 0; i < 1000000; ++i) {
      Value next = i % 2 ? Value::new_list() : Value::new_dict();
      if (cur.is_list()) {
        cur.as_list().push_back(next);
      } else {
        cur["k"] = next;
      }
      // Moving cur down does not free the level above, since root holds the whole chain through
      // its nested handles.
      cur = next;
    }
    return root;
  };
  Value a = build();
  Value b = a.deep_copy();
  EXPECT_TRUE(a == b);
  // The second chain is a temporary freed at the end of this statement; a and b are freed when the
  // test returns.
  EXPECT_TRUE(a == build());
}

TEST(Value, SelfReferenceCompares) {
  Value l = Value::new_list();
  // The list now holds a handle to itself, so a comparison or copy that followed children blindly
  // would not end.
  l.as_list().push_back(l);
  EXPECT_TRUE(l == l);
  Value c = l.deep_copy();
  // The cycle in the copy must close on the copy itself and not lead back to l.
  EXPECT_TRUE(c.as_list()[0].is(c));
  l.as_list().clear();  // break the cycles so both are freed
  c.as_list().clear();
}

}  // namespace
}  // namespace core

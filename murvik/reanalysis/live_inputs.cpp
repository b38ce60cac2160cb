/*
 * Compares two sets of live inputs in separate halves and swaps the inventory part of a built
 * value. One half is the root, keys and records; the other is the other files, unindexed entries,
 * skipped directories and tree listing. The record comparison looks past the keys that the update
 * writes into imports, so a cached record still equals a freshly parsed one. with_inventory
 * replaces just the keys fed by the second half.
 */
#include "murvik/reanalysis/live_inputs.h"

#include <algorithm>
#include <iterator>
#include <string_view>

#include "strelka2/driver/artifact.h"

namespace murvik {

using core::Value;

namespace {

// The keys the update writes into each import record of a cached record.
bool is_resolution_key(std::string_view key) {
  return key == "resolved" || key == "local_intent";
}

// An import with source, line and resolved counts 2, the same as one with source and line alone.
size_t unresolved_size(const core::Dict& d) {
  size_t n = 0;
  for (const auto& [key, _] : d)
    if (!is_resolution_key(key)) ++n;
  return n;
}

bool same_import(const Value& a, const Value& b) {
  if (a.is(b)) return true;
  if (!a.is_dict() || !b.is_dict()) return a == b;
  const core::Dict& da = a.as_dict();
  const core::Dict& db = b.as_dict();
  // With equal counts, finding each key of `a` in `b` proves that the key sets match, so `b` needs
  // no walk of its own.
  if (unresolved_size(da) != unresolved_size(db)) return false;
  for (const auto& [key, value] : da) {
    if (is_resolution_key(key)) continue;
    const Value* other = db.find(key);
    if (!other || !(value == *other)) return false;
  }
  return true;
}

bool same_record(const Value& a, const Value& b) {
  if (a.is(b)) return true;
  if (!a.is_dict() || !b.is_dict()) return a == b;
  const core::Dict& da = a.as_dict();
  const core::Dict& db = b.as_dict();
  // The full size is compared here because resolution keys are overlooked just inside imports, not
  // on the record itself.
  if (da.size() != db.size()) return false;
  for (const auto& [key, value] : da) {
    const Value* other = db.find(key);
    if (!other) return false;
    // Imports are paired by position, so the same imports in another order count as a change. If
    // either side is not a list, plain equality decides.
    if (key == "imports" && value.is_list() && other->is_list()) {
      const core::List& ia = value.as_list();
      const core::List& ib = other->as_list();
      if (ia.size() != ib.size()) return false;
      for (size_t i = 0; i < ia.size(); ++i)
        if (!same_import(ia[i], ib[i])) return false;
    } else if (!(value == *other)) {
      return false;
    }
  }
  return true;
}

}  // namespace

// Records are also paired by index, and the size check comes first so that the loop stays within
// both lists.
bool same_core_inputs(const LiveInputs& a, const LiveInputs& b) {
  if (a.root != b.root || a.keys != b.keys || a.records.size() != b.records.size()) return false;
  for (size_t i = 0; i < a.records.size(); ++i)
    if (!same_record(a.records[i], b.records[i])) return false;
  return true;
}

bool same_inventory_inputs(const LiveInputs& a, const LiveInputs& b) {
  if (a.other != b.other || a.skipped_dirs != b.skipped_dirs || a.tree_listed != b.tree_listed)
    return false;
  // tree_listed is already known to be equal, so the tree is compared when both sides listed it
  // and ignored when neither did.
  if (a.tree_listed && !(a.tree == b.tree)) return false;
  if (a.unindexed.size() != b.unindexed.size()) return false;
  for (size_t i = 0; i < a.unindexed.size(); ++i)
    if (!a.unindexed[i].is(b.unindexed[i]) && !(a.unindexed[i] == b.unindexed[i])) return false;
  return true;
}

// `built` is left as it is: the other entries go into a new dict, and old inventory keys are
// dropped first so that none survives when the new inputs no longer produce it.
Value with_inventory(const Value& built, const LiveInputs& now) {
  static constexpr std::string_view kInventory[] = {"other_files", "other_files_from_tree",
                                                    "unindexed", "unindexed_total",
                                                    "skipped_dirs"};
  Value out = Value::new_dict();
  core::Dict& d = out.as_dict();
  for (const auto& [key, value] : built.as_dict())
    if (std::find(std::begin(kInventory), std::end(kInventory), key) == std::end(kInventory))
      d.set(key, value);
  static const core::List kEmpty;
  const core::List* tree = nullptr;
  // A null tree means it was not listed, while a listed tree that is not a sequence counts as an
  // empty list. kEmpty is static so that the pointer to it stays valid.
  if (now.tree_listed) tree = now.tree.is_sequence() ? &now.tree.as_list() : &kEmpty;
  strelka2::add_inventory(out, now.other, now.unindexed, now.skipped_dirs, tree);
  return out;
}

}  // namespace murvik

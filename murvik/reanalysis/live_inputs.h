#pragma once
// What a live re-analysis built an artifact from: the walked project as the artifact
// depends on it. Two re-analyses over equal inputs give equal artifacts, so an index
// built from inputs equal to the current ones can stay in service instead of a rebuild.
//
// The records are the parse cache's own objects, shared, not copied: holding them costs
// one handle each, and a file left alone keeps its object, so most compare by identity.
#include <memory>
#include <string>
#include <vector>

#include "core/value.h"

namespace murvik {

struct LiveInputs {
  std::string root;                        // the resolved root
  std::vector<std::string> keys;           // the analysed files' path keys, walk order
  std::vector<core::Value> records;        // their pristine records, same order
  std::vector<std::string> other;          // the other files' shown paths, walk order
  core::List unindexed;                    // their rows
  std::vector<std::string> skipped_dirs;   // as the inventory lists them
  bool tree_listed = false;                // the prior artifact's list of other files was read
  core::Value tree;                        // that list (None when not a list)
  core::Value artifact;                    // what was built from these inputs
};

// True when the two give the same artifact core (every key but the inventory's): the
// same root and analysed files with the same records. Records compare by identity first,
// then by value with the import resolution the update writes into them left out: it
// follows from the set of files alone, which `keys` compares.
bool same_core_inputs(const LiveInputs& a, const LiveInputs& b);
// True when the two give the same inventory keys.
bool same_inventory_inputs(const LiveInputs& a, const LiveInputs& b);

// The artifact of `now` made from `built`, an artifact with the same core: its core keys,
// in their order, then the inventory of `now`.
core::Value with_inventory(const core::Value& built, const LiveInputs& now);

}  // namespace murvik

#pragma once
// Class ancestry inside one incremental step: the classes of affected files are resolved
// again; wherever a class's bases moved, the names of it and of all its subclasses (by
// the previous relations as well as the current ones) join the delta and the affected set
// widens, until no affected class is left unresolved. The other classes keep their stored
// bases. Then the links between declarations of one logical type are merged as in batch.
#include <functional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/value.h"
#include "strelka2/driver/coupling_meta.h"
#include "strelka2/resolve/class_ancestry.h"

namespace strelka2 {

// One flag per file of the walk: affected or not.
using AffectedFlags = std::vector<char>;
using ComputeAffectedFn = std::function<AffectedFlags(const TextSet& delta)>;

struct AncestryInputs {
  const core::List& records;  // walk order
  const IdSet& class_ids;
  const RawExtendsMap& raw;  // walk order
  const IdsByName& top_level_classes;
  const AncestryResolver& resolver;
  const ClassBases* prev = nullptr;  // the stored ancestry; null or empty: none known
  // A record's `path` -> its position in the walk.
  const std::unordered_map<std::string_view, size_t>& file_index;
};

struct AncestryStep {
  ClassBases class_bases;  // in `raw` order, then the entries the link merge created
  LinkSet merged_links;
  core::Value inheritance;  // the artifact's rows
};

// Grows `delta` and `affected` (recomputed through `compute_affected`) as base changes
// reach further. Without `settle`, that is all: the result is left empty, for a caller
// that holds the settled ancestry of the same inputs already.
AncestryStep incremental_ancestry(const AncestryInputs& in, TextSet& delta, AffectedFlags& affected,
                                  const ComputeAffectedFn& compute_affected, bool settle = true);

// What a base's resolution reads of a record's module-level names (each name's
// assignments: their kind, right-hand side and augmented mark) as one text.
std::string module_alias_digest(const core::Value& record);

// A class id's bare name: after its last "::", then after its last ".", without tags.
std::string class_bare_name(std::string_view id);

}  // namespace strelka2

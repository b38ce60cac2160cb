#pragma once
// The inheritance table: one row {subclass, base} per resolved base of every class, in
// the order of the class ancestry. The links that join the declarations of one logical
// type (a reopened Ruby class, a Rust impl and its type) are resolution plumbing and are
// left out.
#include "core/value.h"
#include "strelka2/resolve/class_ancestry.h"

namespace strelka2 {

// The rows of an ancestry already built.
core::Value inheritance_rows(const ClassBases& class_bases, const LinkSet& merged_links);

// The artifact's `inheritance`, from the records alone; changes nothing in them.
core::Value build_inheritance_edges(const core::List& results);

}  // namespace strelka2

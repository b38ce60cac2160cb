#pragma once
// C++ member functions defined outside their class (`void Owner::m() {}`): the definition
// becomes Owner's member m in the symbol tables, replacing the in-class prototype, and is
// re-parented to Owner. The owner is settled by evidence only: a class of that name in the
// defining file, else the one among the headers it includes, else the one in the codebase.
#include <string>
#include <string_view>
#include <unordered_set>

#include "core/value.h"
#include "strelka2/resolve/ordered_map.h"
#include "strelka2/resolve/symbol_indexes.h"

namespace strelka2 {

struct PathHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};
using PathSet = std::unordered_set<std::string, PathHash, std::equal_to<>>;

// The owning class's id, or empty when the owner is absent or ambiguous.
std::string_view resolve_cpp_owner(std::string_view name, std::string_view file_path,
                                   const PathSet& include_files,
                                   const IdsByName& top_level_classes);

void associate_cpp_out_of_line(const core::List& results, NodeParents& nodes,
                               MemberTable& members_by_parent_and_name,
                               const IdsByName& top_level_classes);

}  // namespace strelka2

#pragma once
// Constructor-typed locals (`instance_of`): per scope and variable, the class a variable
// holds from the line a construction assigns it until its next assignment in that scope,
// plus the owner type of a Go method's receiver for the whole method. Internal to call
// resolution; never part of the artifact.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/value.h"
#include "strelka2/resolve/name_bindings.h"
#include "strelka2/resolve/ordered_map.h"
#include "strelka2/resolve/reexports.h"

namespace strelka2 {

// The construction shapes tried in order on an assignment's value text; group 1 names
// the instantiated type.
inline constexpr std::array<std::string_view, 5> CTOR_RHS_PATTERNS = {
    R"(^new\s+([A-Za-z_]\w*)\s*(?:<[^>]*>)?\s*\()",
    R"(^(?:[A-Za-z_]\w*::)*([A-Za-z_]\w*)::[A-Za-z_]\w*\s*\()",
    R"(^(?:[A-Za-z_]\w*::)*([A-Z]\w*)\.new\b)",
    R"(^([A-Za-z_]\w*)\s*\()",
    R"(^([A-Za-z_]\w*)\s*\{)",
};

struct TypedInterval {
  std::string type;                 // a class id, never empty
  int64_t start_line = 0;           // 0 for a receiver interval
  std::optional<int64_t> end_line;  // exclusive; none: to the end of the scope
};

using VarIntervals = OrderedMap<std::string, std::vector<TypedInterval>>;
// scope id -> variable -> intervals (assignment intervals in line order, then a receiver's)
using InstanceOf = OrderedMap<std::string, VarIntervals>;

// The type name a construction text instantiates, or nullopt when no shape matches. The
// text is taken as it is (no trimming).
std::optional<std::string> ctor_type_name(std::string_view rhs);

// A construction through a module (`argparse.ArgumentParser(...)`, `a.b.Config()`): the
// module path and the class name; nullopt for any other text.
std::optional<std::pair<std::string_view, std::string_view>> qualified_ctor(std::string_view rhs);

// The `path` of every record whose language is "ruby".
IdSet ruby_paths(const core::List& results);

// The record keys `instance_types_for_file` reads (for a caller that passes a light copy).
inline constexpr std::array<const char*, 5> INSTANCE_TYPES_FOR_FILE_KEYS = {
    "path", "language", "imports", "_scope_defs", "_recv_scopes"};

// One record's share of `instance_of`; reads the record, changes nothing.
// `bindings` and `reexports` (every file's), when given, let a construction through an
// imported module reach a class that module passes on from another file.
InstanceOf instance_types_for_file(const core::Value& r, const IdsByName& top_level_classes,
                                   const IdSet& ruby_paths, const NameBindings* bindings = nullptr,
                                   const Reexports* reexports = nullptr);

// The whole `instance_of`, file after file.
InstanceOf infer_instance_types(const core::List& results, const IdsByName& top_level_classes,
                                const NameBindings* bindings = nullptr,
                                const Reexports* reexports = nullptr);

// Adds a fragment key by key (a present key takes the fragment's value in its place).
void merge_instance_types(InstanceOf& into, const InstanceOf& fragment);

// The type of the first interval of (scope, variable) that covers `line`; nullptr when
// none covers it.
const std::string* typed_local_at(const InstanceOf& instance_of, std::string_view scope_id,
                                  std::string_view variable, int64_t line);
// The type of the last interval of (scope, variable), the line playing no part; nullptr
// when the variable has none.
const std::string* last_typed(const InstanceOf& instance_of, std::string_view scope_id,
                              std::string_view variable);

}  // namespace strelka2

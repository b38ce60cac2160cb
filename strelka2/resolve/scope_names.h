#pragma once
// The names a file's scopes put in place for their own calls, read from the file's record
// alone: each callable's parameters. Call resolution reads them so that a name the caller
// binds itself never lands on a same-named definition elsewhere in the project.
#include <string>
#include <string_view>

#include "core/value.h"
#include "strelka2/resolve/ordered_map.h"

namespace strelka2 {

// scope key (a callable's tagged qualified name) -> its parameter names, for every item of
// the record's structure that has a parameter list. Views into the record.
using ScopeParameters = OrderedMap<std::string, const core::List*>;
ScopeParameters scope_parameters(const core::Value& record);

// Whether `params` (a parameter list, or null) names `name`.
bool names_parameter(const core::List* params, std::string_view name);

}  // namespace strelka2

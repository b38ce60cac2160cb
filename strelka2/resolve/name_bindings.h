#pragma once
// Per-file tables of what each file's own import statements bound, kept only where the
// import was pinned to exactly one analysed file: whole-module aliases (`module_aliases`)
// and imported names (`name_bindings`). Built from records that import resolution has
// already been through; the records are not changed.
#include <string>
#include <vector>

#include "core/value.h"
#include "strelka2/resolve/ordered_map.h"

namespace strelka2 {

// The imported file and the name the binding has there.
struct BoundName {
  std::string path;
  std::string name;
};

// file path -> alias -> the one imported file
using ModuleAliases = OrderedMap<std::string, OrderedMap<std::string, std::string>>;
// file path -> local name -> (imported file, name in that file)
using NameBindings = OrderedMap<std::string, OrderedMap<std::string, BoundName>>;

// file path -> local name -> every import target of the name, where imports of the file
// bind it to two or more different files (`name` empty for a whole-module alias)
using BindingCollisions = OrderedMap<std::string, OrderedMap<std::string, std::vector<BoundName>>>;

// file path -> the files its includes were pinned to, for C and C++ files that have any
using IncludeGraph = OrderedMap<std::string, std::vector<std::string>>;

ModuleAliases build_module_aliases(const core::List& results);
IncludeGraph build_include_graph(const core::List& results);
BindingCollisions build_binding_collisions(const core::List& results);
NameBindings build_name_bindings(const core::List& results);

}  // namespace strelka2

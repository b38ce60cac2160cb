#pragma once
// The tree's Python files by the dotted module names they import under (lower-cased, as
// name resolution compares), for the last rung of the ladder: a dotted name whose leading
// segments name a module resolves within that file, or through the names the file
// re-exports. Made once, on the first dotted name no other rung matched.
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "murvik/index/code_index.h"

namespace murvik {

struct ModulePaths {
  explicit ModulePaths(const CodeIndex& ix);

  // The module files a lower-cased dotted name names, in file order; nullptr for none.
  const std::vector<std::string_view>* files(std::string_view dotted) const;

  // Views into the keys of the index's `imports_by_file`.
  std::unordered_map<std::string, std::vector<std::string_view>> by_name;
};

}  // namespace murvik

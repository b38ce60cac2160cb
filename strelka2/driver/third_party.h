#pragma once
// The outside-library table: the import statements that name nothing of the analysed set
// (`imports`), the library roots external calls go through with their counts
// (`libraries`), and the statements that can only mean an in-repo target yet found none
// (`unresolved_imports`). A tally over marks the import pass and the external-calls table
// already hold; each key present only when its list is not empty. A module or package of
// the tree's own Python files is never an outside library, however its import was written
// (a dotted `import os.path` finds no file of its own).
#include <cstddef>
#include <cstdint>
#include <set>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "core/value.h"
#include "strelka2/driver/python_modules.h"

namespace strelka2 {

inline constexpr size_t THIRD_PARTY_IMPORTS_MAX = 60;
inline constexpr size_t THIRD_PARTY_LIBS_MAX = 40;
inline constexpr size_t UNRESOLVED_IMPORTS_MAX = 60;

// The table in two halves, for a caller that counts the external calls its own way: the
// import side over the records first, then the calls through each library root.
class ThirdPartyTally {
 public:
  ThirdPartyTally(const core::List& results, const PythonModules& modules);
  // The library root an external-calls entry goes through; empty for none.
  static std::string_view call_root(const core::Value& entry);
  // `calls` calls through `root` from a scope of the file `path`. The texts must outlive
  // the tally.
  void add_calls(std::string_view root, std::string_view path, int64_t calls);
  core::Value table() const;

 private:
  const PythonModules& modules_;
  std::set<std::string_view> outside_;  // sorted by byte, which is code-point order
  core::List unresolved_;
  std::unordered_set<std::string_view> python_paths_;
  std::unordered_set<std::string_view> tokens_;
  std::unordered_map<std::string_view, int64_t> counts_;
};

// Neither argument is changed. The tree's own modules are those of `results`' paths.
core::Value build_third_party(const core::List& results, const core::Value& external_calls);
// The same with the tree's modules given, for a table over part of the tree.
core::Value build_third_party(const core::List& results, const core::Value& external_calls,
                              const PythonModules& modules);

}  // namespace strelka2

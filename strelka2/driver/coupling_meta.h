#pragma once
// Coupling meta: what one file offers to name-keyed resolution elsewhere and which names
// its own resolution could have looked up, read off the file's pristine record alone.
// The incremental update compares it between updates to find the files a change reaches.
#include <string>
#include <string_view>
#include <unordered_set>

#include "core/value.h"

namespace strelka2 {

struct TextHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};
using TextSet = std::unordered_set<std::string, TextHash, std::equal_to<>>;

struct CouplingMeta {
  TextSet def_names;     // "fn:" / "cls:" / "mod:" + bare name
  TextSet member_names;  // parent id + "|" + bare name, for every callable at any depth
  TextSet referenced;    // identifier tokens and constructed type names
  std::string language;  // "" when the record has none
  // The file's import statements and the files they reached: what it can pass on to the
  // files importing it. Never empty once read off a record; empty in a state that did not
  // keep it, where only the import targets of a change are compared.
  std::string import_surface;
};

// Reads the record only. A record the symbol indexer or the constructor rule cannot
// read (an item without `qualified_name`, a base that is not a text) raises RecordError.
CouplingMeta file_coupling_meta(const core::Value& record);

}  // namespace strelka2

#pragma once
// What a file passes on of the names other files define: a name its named import binds
// (`from .report import render_balance` in a package's `__init__.py`), a name a JavaScript
// `export { a as b } from './x'` exports, and every name of a file its pinned wildcard
// import reaches (`from .queues import *`, `export * from './y'`). An import of the name
// from the re-exporting file then reaches the defining file, hop by hop, each hop on a
// pinned import as a direct import is, never visiting a file twice.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/value.h"
#include "strelka2/resolve/name_bindings.h"
#include "strelka2/resolve/ordered_map.h"

namespace strelka2 {

// Hops followed from the first imported file.
inline constexpr size_t REEXPORT_HOPS_MAX = 4;

struct Reexports {
  // file path -> exported name -> (the file it comes from, its name there), for JavaScript
  // `export { ... } from`
  NameBindings exported;
  // file path -> the files its pinned wildcard imports reach, in statement order
  OrderedMap<std::string, std::vector<std::string>> stars;
};

Reexports build_reexports(const core::List& results);

// The (file, name) that `start` reaches through re-exports: `start` itself when
// `defines(file, name)` holds there, else the next hop's, up to the hop limit. `bindings`
// are the named-import bindings of every file; null tables hold nothing.
template <class Defines>
std::optional<BoundName> follow_reexports(const BoundName& start, const NameBindings* bindings,
                                          const Reexports* reexports, Defines&& defines);

// ---- inline definitions ----

template <class Defines>
std::optional<BoundName> follow_reexports(const BoundName& start, const NameBindings* bindings,
                                          const Reexports* reexports, Defines&& defines) {
  BoundName at = start;
  std::vector<std::string> seen;
  auto passes_on = [&](std::string_view file, std::string_view name) -> const BoundName* {
    if (bindings)
      if (const auto* own = bindings->find(file))
        if (const BoundName* b = own->find(name)) return b;
    if (reexports)
      if (const auto* own = reexports->exported.find(file))
        if (const BoundName* b = own->find(name)) return b;
    return nullptr;
  };
  for (size_t hop = 0; hop <= REEXPORT_HOPS_MAX; ++hop) {
    if (defines(std::string_view(at.path), std::string_view(at.name))) return at;
    for (const std::string& s : seen)
      if (s == at.path) return std::nullopt;
    seen.push_back(at.path);
    if (const BoundName* next = passes_on(at.path, at.name)) {
      at = *next;
      continue;
    }
    // Of the files the wildcard imports reach, the last that defines or passes on the
    // name is the one the name is taken from.
    const std::string* from = nullptr;
    if (reexports)
      if (const auto* stars = reexports->stars.find(at.path))
        for (const std::string& s : *stars)
          if (defines(std::string_view(s), std::string_view(at.name)) || passes_on(s, at.name))
            from = &s;
    if (!from) return std::nullopt;
    at.path = *from;
  }
  return std::nullopt;
}

}  // namespace strelka2

#pragma once
// Name mentions (non-call uses of names) of every analysed language but Python, driven by
// the language's mention row, and the scope machinery both mention collectors share.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/syntax.h"
#include "core/value.h"

namespace languages {
struct MentionRow;
}

namespace strelka2 {

struct Mention {
  std::string name;
  std::string_view kind;  // "name" or "attribute"
  uint32_t start_byte = 0;
  uint32_t line = 0;
};

// {name, kind, start_byte, line}
core::Value to_value(const Mention& m);

struct NameHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};
using NameSet = std::unordered_set<std::string, NameHash, std::equal_to<>>;

// Function stacks as shared chains: entering a function makes a new stack without
// copying the enclosing one. -1 is the empty stack.
class FnStacks {
 public:
  int push(int outer, const core::Node& fn) {
    frames_.push_back(Frame{fn, outer});
    return static_cast<int>(frames_.size()) - 1;
  }
  // Whether pred(fn) holds for a function of the stack, asked innermost first.
  template <class P>
  bool any_of(int top, P&& pred) const {
    for (int i = top; i >= 0; i = frames_[static_cast<size_t>(i)].outer)
      if (pred(frames_[static_cast<size_t>(i)].fn)) return true;
    return false;
  }

 private:
  struct Frame {
    core::Node fn;
    int outer;
  };
  std::vector<Frame> frames_;
};

// Whether an enclosing scope binds a name: the functions of the stack, or the file's top
// level when the stack is empty. Each scope's names are computed on first need, once.
template <class BoundNames>
class Shadows {
 public:
  Shadows(const core::Node& root, const FnStacks& stacks, BoundNames bound)
      : root_(root), stacks_(stacks), bound_(std::move(bound)) {}

  // Which scope answers first makes no difference: each one's names are fixed.
  bool operator()(std::string_view name, int fn) {
    if (fn < 0) return names_of(root_).count(name) > 0;
    return stacks_.any_of(fn,
                          [&](const core::Node& scope) { return names_of(scope).count(name) > 0; });
  }

 private:
  const NameSet& names_of(const core::Node& scope) {
    const void* key = scope.raw().id;
    auto it = cache_.find(key);
    if (it == cache_.end()) it = cache_.emplace(key, bound_(scope)).first;
    return it->second;
  }

  core::Node root_;
  const FnStacks& stacks_;
  BoundNames bound_;
  std::unordered_map<const void*, NameSet> cache_;
};

// The text before the first ".", the whole text when it has none.
inline std::string_view root_name(std::string_view name) {
  return name.substr(0, name.find('.'));
}

std::vector<Mention> _find_mentions_generic(const core::Node& root, const languages::MentionRow& cfg,
                                            std::string_view language);
NameSet _bound_names_generic(const core::Node& fn_node, const languages::MentionRow& cfg);
// Node text decoded with replacement characters.
std::string _mtext(const core::Node& n);

}  // namespace strelka2

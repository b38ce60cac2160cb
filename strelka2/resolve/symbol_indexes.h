#pragma once
// The codebase-wide symbol tables, built from every record's structure tree once all
// records exist: which symbol contains which, the callables and the classes an
// unqualified name may match, each container's callables by name, and the functions with
// file-local linkage. A symbol id is the record's `path`, "::", then the item's tagged
// qualified name; a file's module node is its path followed by "::<module>".
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/value.h"
#include "strelka2/resolve/ordered_map.h"

namespace strelka2 {

// symbol id -> the id of its direct container; no value for a module node. The container
// is nearly always an id of the table itself, and then an entry refers to it rather than
// holding a copy (a large code base has hundreds of thousands of ids).
class NodeParents {
 public:
  struct Entry {
    const std::string& key;
    std::optional<std::string_view> value;
  };

  // Registers `id` (at the end when new; a present id keeps its place).
  void set(std::string_view id, std::optional<std::string_view> parent);
  bool contains(std::string_view id) const { return parents_.contains(id); }
  size_t size() const noexcept { return parents_.size(); }
  bool empty() const noexcept { return parents_.empty(); }
  // No value when `id` is absent; else its entry's parent.
  std::optional<std::optional<std::string_view>> find(std::string_view id) const;
  // The container's id; empty for a module node and for an absent id.
  std::string_view parent_of(std::string_view id) const;

  class const_iterator {
   public:
    Entry operator*() const { return owner_->entry_at(pos_); }
    const_iterator& operator++() {
      ++pos_;
      return *this;
    }
    bool operator==(const const_iterator& o) const { return pos_ == o.pos_; }
    bool operator!=(const const_iterator& o) const { return pos_ != o.pos_; }

   private:
    friend class NodeParents;
    const_iterator(const NodeParents* owner, size_t pos) : owner_(owner), pos_(pos) {}
    const NodeParents* owner_;
    size_t pos_;
  };
  const_iterator begin() const { return const_iterator(this, 0); }
  const_iterator end() const { return const_iterator(this, size()); }

 private:
  // 0: a module node; else an entry's position + 1, or with kOutside set the position of a
  // container that is no id of the table (a host's table may name one).
  static constexpr uint32_t kOutside = 1u << 31;
  std::optional<std::string_view> parent_at(uint32_t ref) const;
  Entry entry_at(size_t pos) const;
  OrderedMap<std::string, uint32_t> parents_;
  std::deque<std::string> outside_;
};
// (container id, bare name) -> the callable's id
using MemberTable = OrderedMap<StrPair, std::string>;

// How many arguments a callable takes: `min` to `max`, no upper bound when `max` < 0.
struct Arity {
  int64_t min = 0;
  int64_t max = 0;
  bool fits(int64_t argc) const { return argc >= min && (max < 0 || argc <= max); }
};
// A callable's arity read off its structure item (parameters, defaults, a variadic tail).
Arity item_arity(const core::Value& item);

struct Overload {
  std::string id;
  Arity arity;
};
// (container id, bare name) -> every callable of that name in the container, in tree order,
// where there are two or more, in the languages whose calls are told apart by arity.
using MemberOverloads = OrderedMap<StrPair, std::vector<Overload>>;

// (callable id, bare name) -> the first class of that name declared directly inside the
// callable: the classes a function body defines for itself.
using LocalClasses = OrderedMap<StrPair, std::string>;
LocalClasses local_classes(const NodeParents& nodes, const IdSet& class_ids);

struct SymbolIndexes {
  NodeParents nodes;
  IdsByName top_level_by_name;  // top-level callables by bare name
  MemberTable members;          // members_by_parent_and_name
  IdsByName top_level_classes;  // top_level_classes_by_name: top-level non-callables
  IdSet static_ids;             // functions with file-local linkage
  MemberOverloads overloads;
};

// Writes one record's contribution into the tables given, adding to what they hold.
void index_file_symbols(const core::Value& f, NodeParents& nodes, IdsByName& top_level_by_name,
                        MemberTable& members_by_parent_and_name,
                        IdsByName& top_level_classes_by_name, IdSet& static_ids,
                        MemberOverloads* overloads = nullptr);
inline void index_file_symbols(const core::Value& f, SymbolIndexes& t) {
  index_file_symbols(f, t.nodes, t.top_level_by_name, t.members, t.top_level_classes, t.static_ids,
                     &t.overloads);
}

// Fresh tables over every record, with C++ out-of-line members already associated.
SymbolIndexes build_symbol_indexes(const core::List& results);

}  // namespace strelka2

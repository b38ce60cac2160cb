#pragma once
// What the backward and forward data-flow walks share: the per-path cycle guard, the
// trail of step texts, and how a walk hands its records to whoever asked.
//
// Both guards are persistent lists on the walk's own stack: a step passes on its parent's
// chain plus one node of its own, so nothing is copied and a sibling branch never sees
// another branch's keys. Every text a node views outlives the steps below it.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/regex.h"
#include "core/value.h"
#include "murvik/index/code_index.h"

namespace murvik {

using core::Value;

// A key of the cycle guard: (scope, name) for a name, ("field", container, field) for a
// field. A name's scope may be absent.
struct SeenKey {
  enum Kind : uint8_t { NAME, FIELD } kind = NAME;
  bool has_scope = true;
  std::string_view scope;  // the container for a field
  std::string_view name;
  bool operator==(const SeenKey& o) const {
    return kind == o.kind && has_scope == o.has_scope && (!has_scope || scope == o.scope) &&
           name == o.name;
  }
};

struct Seen {
  SeenKey key;
  const Seen* parent = nullptr;
  static bool holds(const Seen* chain, const SeenKey& key) {
    for (; chain; chain = chain->parent)
      if (chain->key == key) return true;
    return false;
  }
};

// One step text of a trail; `prev` is the step before it.
struct Via {
  Value text;
  const Via* prev = nullptr;
  // The trail as a new list, oldest first.
  static Value list(const Via* last);
};

// Where a walk's records go, in the order the walk makes them. A sink may end the walk
// early by refusing a record (returning false): every later step then returns at once.
class RecordSink {
 public:
  explicit RecordSink(std::function<bool(Value)> accept) : accept_(std::move(accept)) {}
  void put(Value record) {
    ++count_;
    if (!stopped_ && !accept_(std::move(record))) stopped_ = true;
  }
  bool stopped() const { return stopped_; }
  // Takes records again (for the next consumer of a shared walk).
  void restart() { stopped_ = false; }
  size_t count() const { return count_; }

 private:
  std::function<bool(Value)> accept_;
  size_t count_ = 0;
  bool stopped_ = false;
};

// Keeps the distinct records (deep ==), in first-seen order, and stops at `cap` of them.
struct DistinctRecords {
  explicit DistinctRecords(size_t cap) : cap(cap) {}
  bool add(Value record);  // false once `cap` records are held
  size_t cap;
  std::vector<Value> kept;
};

// The "\b<name>\b" matchers of one query, each compiled once.
class WordPatterns {
 public:
  const core::Regex& of(std::string_view name);

 private:
  std::unordered_map<std::string, std::unique_ptr<core::Regex>> cache_;
};

// A record {kind, detail, [note], via}.
Value flow_record(std::string_view kind, Value detail, std::string_view note, const Via* via);

// A line as the walks compare it: an integer of a record, or `absent` when it has none.
int64_t line_or(const Value* line, int64_t absent);

// A record's value as step texts show it (the host's str(); "None" when absent).
std::string text_of(const Value* v);
// The same, viewed in place when it is a text; `buf` holds it otherwise. Absent: "".
std::string_view view_of(const Value* v, std::string& buf);
// A caller as the flow answers name it: its node's label, else its id's tail.
Value caller_label(const CodeIndex& ix, std::string_view caller);
// "<path>:<line>" of a call site (the path alone when the site has no line; "" for no path).
std::string site_at(const Value* path, const Value& site);
// "<name>@<tail> <- <rhs> (line <n>)": a definition or write a backward step follows.
std::string definition_step(std::string_view name, std::string_view tail, const Value* rhs,
                            const Value* line);

}  // namespace murvik

namespace murvik {

// Every record of one walk, in order: `run(sink)` starts it.
template <class Run>
Value all_records(Run&& run) {
  Value out = Value::new_list();
  RecordSink sink([&](Value r) {
    out.as_list().push_back(std::move(r));
    return true;
  });
  run(sink);
  return out;
}

}  // namespace murvik

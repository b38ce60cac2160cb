#include "selvane/skims.h"

#include <algorithm>
#include <charconv>
#include <exception>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/workers.h"
#include "selvane/errors.h"
#include "selvane/value_text.h"

// The tables are read in shards of consecutive rows on the worker pool. Each shard keeps
// its scopes in order of first appearance and its records grouped by scope, in row order;
// the scopes of all shards are then numbered in shard order, which is the order one pass
// over the tables would give, and each scope's skim is assembled from its shards' groups.

namespace selvane {
namespace {

using core::Value;

enum Tier : uint8_t { EXTERNAL = 0, RESOLVED = 1, CANDIDATE = 2, UNRESOLVED = 3 };  // = priority

struct CallStep {
  int64_t line;
  int64_t indent;
  std::string_view name;
  std::string_view args;
  const Value* detail;  // unresolved: the reason; candidate: the id list; else null
  Tier tier;
};

struct LineText {
  int64_t line;
  int64_t indent;
  std::string_view text;
};

// Rows per shard: enough to keep a worker busy, few enough to spread a table.
constexpr size_t SHARD_ROWS = 1024;

// Texts the records do not hold ready-made (rendered bindings, non-text values), kept in
// chunks so that views into them stay valid while more are added.
class TextArena {
 public:
  std::string_view store(std::string_view s) {
    if (s.size() > cap_ - used_) {
      cap_ = std::max<size_t>(kChunk, s.size());
      chunks_.push_back(std::make_unique<char[]>(cap_));
      used_ = 0;
    }
    char* dst = chunks_.back().get() + used_;
    std::copy(s.begin(), s.end(), dst);
    used_ += s.size();
    return {dst, s.size()};
  }

 private:
  static constexpr size_t kChunk = 16 * 1024;
  std::vector<std::unique_ptr<char[]>> chunks_;
  size_t used_ = 0;
  size_t cap_ = 0;
};

uint64_t hash_text(std::string_view s) { return std::hash<std::string_view>{}(s); }

// Texts numbered in order of first insertion; open addressing over the numbers.
class TextNumbers {
 public:
  static constexpr uint32_t kNone = 0xFFFFFFFFu;

  // The number of `s`, given a new one (its count so far) when absent.
  uint32_t intern(std::string_view s, uint64_t hash) {
    if ((texts_.size() + 1) * 2 > slots_.size()) grow();
    size_t mask = slots_.size() - 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
      uint32_t at = slots_[i];
      if (at == kNone) {
        slots_[i] = static_cast<uint32_t>(texts_.size());
        texts_.push_back(s);
        hashes_.push_back(hash);
        return slots_[i];
      }
      if (hashes_[at] == hash && texts_[at] == s) return at;
    }
  }
  size_t size() const noexcept { return texts_.size(); }
  std::string_view text(uint32_t at) const { return texts_[at]; }
  uint64_t hash(uint32_t at) const { return hashes_[at]; }

 private:
  void grow() {
    size_t cap = slots_.empty() ? 16 : slots_.size() * 2;
    slots_.assign(cap, kNone);
    size_t mask = cap - 1;
    for (uint32_t at = 0; at < texts_.size(); ++at) {
      size_t i = hashes_[at] & mask;
      while (slots_[i] != kNone) i = (i + 1) & mask;
      slots_[i] = at;
    }
  }

  std::vector<uint32_t> slots_;
  std::vector<std::string_view> texts_;
  std::vector<uint64_t> hashes_;
};

// A set of call names, emptied for each scope and sized for its calls.
class NameSet {
 public:
  void reset(size_t most) {
    size_t cap = 8;
    while (cap < most * 2) cap *= 2;
    if (slots_.size() < cap) slots_.resize(cap);
    mask_ = cap - 1;
    std::fill(slots_.begin(), slots_.begin() + static_cast<ptrdiff_t>(cap), Slot{});
  }
  // False when `s` was already in.
  bool insert(std::string_view s) {
    uint64_t h = hash_text(s);
    for (size_t i = h & mask_;; i = (i + 1) & mask_) {
      Slot& slot = slots_[i];
      if (!slot.used) {
        slot = {h, s, true};
        return true;
      }
      if (slot.hash == h && slot.text == s) return false;
    }
  }

 private:
  struct Slot {
    uint64_t hash = 0;
    std::string_view text;
    bool used = false;
  };
  std::vector<Slot> slots_;
  size_t mask_ = 0;
};

const Value& require(const Value& map, std::string_view key) {
  const Value* v = map.get(key);
  if (v == nullptr) throw KeyError(std::string(key));
  return *v;
}

const core::List& as_list(const Value& v, std::string_view what) {
  if (!v.is_sequence()) throw TypeError(std::string(what) + " must be a list");
  return v.as_list();
}

const core::Dict& as_map(const Value& v, std::string_view what) {
  if (!v.is_dict()) throw TypeError(std::string(what) + " must be a map");
  return v.as_dict();
}

int64_t as_integer(const Value& v, std::string_view what) {
  if (v.is_int()) return v.as_int();
  if (v.is_bool()) return v.as_bool() ? 1 : 0;
  throw TypeError(std::string(what) + " must be an integer");
}

int64_t indent_of(const Value& record) {
  const Value* v = record.get("indent");
  return v ? as_integer(*v, "indent") : 0;
}

enum class Table : uint8_t { DEFS, FLOW, EXTERNAL, EDGES, CANDIDATES };

// One run of rows of one table: its scopes in order of first appearance, and per scope a
// range of texts and one of calls, in row order.
class Shard {
 public:
  TextNumbers scopes;
  std::vector<uint32_t> text_at{0};  // scope k's texts: [text_at[k], text_at[k + 1])
  std::vector<uint32_t> call_at{0};
  std::vector<LineText> texts;
  std::vector<CallStep> calls;
  std::vector<uint32_t> global;  // scope k's number over all shards
  // The scopes by hash partition, each partition's in order: partition p's are
  // by_partition[partition_at[p] .. partition_at[p + 1]).
  std::vector<uint32_t> by_partition, partition_at;

  void group_by_partition(size_t partitions) {
    partition_at.assign(partitions + 2, 0);
    for (uint32_t k = 0; k < scopes.size(); ++k)
      ++partition_at[partition_of(scopes.hash(k), partitions) + 2];
    for (size_t p = 0; p < partitions; ++p) partition_at[p + 2] += partition_at[p + 1];
    by_partition.resize(scopes.size());
    for (uint32_t k = 0; k < scopes.size(); ++k)
      by_partition[partition_at[partition_of(scopes.hash(k), partitions) + 1]++] = k;
    partition_at.pop_back();
  }
  static size_t partition_of(uint64_t hash, size_t partitions) { return (hash >> 40) % partitions; }

  // A text of the record as the host's str() gives it, without a copy for actual texts.
  std::string_view text_of(const Value& v) {
    if (v.is_str()) return v.as_str();
    scratch_.clear();
    value_text_to(scratch_, v);
    return arena_.store(scratch_);
  }

  std::string_view optional_text(const Value& record, std::string_view key) {
    const Value* v = record.get(key);
    return v ? text_of(*v) : std::string_view();
  }

  // "name op rhs"; the operator is the record's own when it carries one.
  std::string_view binding_text(std::string_view name, const Value& record) {
    const Value& rhs = require(record, "rhs");
    scratch_.assign(name);
    scratch_ += ' ';
    const Value* op = record.get("op");
    if (op != nullptr && op->is_str() && !op->as_str().empty()) {
      scratch_ += op->as_str();
    } else {
      const Value* aug = record.get("aug");
      scratch_ += (aug != nullptr && aug->truthy()) ? "+=" : "=";
    }
    scratch_ += ' ';
    value_text_to(scratch_, rhs);
    return arena_.store(scratch_);
  }

  // Tables keyed by scope: each key is a scope of its own, its records follow it.
  void open_scope(std::string_view id) { scopes.intern(id, hash_text(id)); }
  void close_scope() {
    text_at.push_back(static_cast<uint32_t>(texts.size()));
    call_at.push_back(static_cast<uint32_t>(calls.size()));
  }

  // Edge tables name the scope on each row: the calls are grouped by scope at the end.
  void add_call_of(std::string_view caller, const CallStep& step) {
    call_scope_.push_back(scopes.intern(caller, hash_text(caller)));
    calls.push_back(step);
  }
  void group_calls() {
    const size_t n = scopes.size();
    call_at.assign(n + 1, 0);
    for (uint32_t s : call_scope_) ++call_at[s + 1];
    for (size_t k = 0; k < n; ++k) call_at[k + 1] += call_at[k];
    std::vector<CallStep> grouped(calls.size());
    std::vector<uint32_t> fill(call_at.begin(), call_at.end() - 1);
    for (size_t i = 0; i < calls.size(); ++i) grouped[fill[call_scope_[i]]++] = calls[i];
    calls.swap(grouped);
    text_at.assign(n + 1, 0);
    std::vector<uint32_t>().swap(call_scope_);
  }

 private:
  std::vector<uint32_t> call_scope_;
  TextArena arena_;
  std::string scratch_;
};

using Item = core::Dict::Item;

void collect_defs(Shard& sh, std::span<const Item* const> rows) {
  for (const Item* row : rows) {
    sh.open_scope(row->first);
    for (const auto& [name, records] : as_map(row->second, "a defs scope")) {
      for (const Value& r : as_list(records, "a binding list")) {
        as_map(r, "a binding");
        int64_t line = as_integer(require(r, "line"), "line");
        std::string_view text = sh.binding_text(name, r);
        sh.texts.push_back({line, indent_of(r), text});
      }
    }
    sh.close_scope();
  }
}

void collect_flow(Shard& sh, std::span<const Item* const> rows) {
  for (const Item* row : rows) {
    sh.open_scope(row->first);
    for (const Value& e : as_list(row->second, "a flow list")) {
      as_map(e, "a flow entry");
      int64_t line = as_integer(require(e, "line"), "line");
      std::string_view text = sh.text_of(require(e, "text"));
      sh.texts.push_back({line, indent_of(e), text});
    }
    sh.close_scope();
  }
}

void collect_external(Shard& sh, std::span<const Item* const> rows) {
  for (const Item* row : rows) {
    const core::List& list = as_list(row->second, "an external call list");
    if (list.empty()) continue;  // a scope enters the tables with its first record
    sh.open_scope(row->first);
    for (const Value& e : list) {
      as_map(e, "an external call");
      int64_t line = as_integer(require(e, "line"), "line");
      std::string_view name = sh.text_of(require(e, "name"));
      std::string_view args = sh.optional_text(e, "args");
      const Value* kind = e.get("kind");
      bool unresolved = kind != nullptr && kind->is_str() && kind->as_str() == "unresolved";
      int64_t indent = indent_of(e);
      sh.calls.push_back({line, indent, name, args, unresolved ? e.get("reason") : nullptr,
                          unresolved ? UNRESOLVED : EXTERNAL});
    }
    sh.close_scope();
  }
}

std::string_view scope_text(const Value& caller) {
  if (!caller.is_str()) throw TypeError("caller must be a text");
  return caller.as_str();
}

void collect_sites(Shard& sh, std::string_view caller, const core::List& sites,
                   std::string_view name, Tier tier, const Value* detail) {
  for (const Value& s : sites) {
    as_map(s, "a call site");
    int64_t line = as_integer(require(s, "line"), "line");
    std::string_view args = sh.optional_text(s, "args");
    int64_t indent = indent_of(s);
    sh.add_call_of(caller, {line, indent, name, args, detail, tier});
  }
}

void collect_edges(Shard& sh, std::span<const Value> rows) {
  for (const Value& e : rows) {
    as_map(e, "an edge");
    std::string_view caller = scope_text(require(e, "caller"));
    const Value& callee = require(e, "callee");
    if (!callee.is_str()) throw TypeError("callee must be a text");
    const core::List& sites = as_list(require(e, "sites"), "sites");
    std::string_view id = callee.as_str();
    size_t sep = id.find("::");
    std::string_view name = sep == std::string_view::npos ? std::string_view() : id.substr(sep + 2);
    collect_sites(sh, caller, sites, name, RESOLVED, nullptr);
  }
  sh.group_calls();
}

void collect_candidates(Shard& sh, std::span<const Value> rows) {
  static const core::List kNoSites;
  for (const Value& e : rows) {
    as_map(e, "a candidate edge");
    std::string_view caller = scope_text(require(e, "caller"));
    std::string_view name = sh.text_of(require(e, "callee_name"));
    const Value* ids = e.get("candidates");
    if (ids != nullptr && !ids->is_sequence() && ids->truthy()) {
      throw TypeError("candidates must be a list");
    }
    const Value* sites = e.get("sites");
    collect_sites(sh, caller, sites ? as_list(*sites, "sites") : kNoSites, name, CANDIDATE, ids);
  }
  sh.group_calls();
}

// The shards to read, in table order; a table of the wrong shape ends the list with its
// failure, which is reported unless an earlier shard fails first.
struct Plan {
  struct Task {
    Table table;
    size_t begin, end;
  };
  std::vector<Task> tasks;
  size_t row_count = 0;        // over all tasks
  std::exception_ptr failure;  // after the last task
  std::vector<const Item*> defs, flow, external;
  const core::List* edges = nullptr;
  const core::List* candidates = nullptr;

  std::span<const Item* const> items(const Task& t) const {
    const std::vector<const Item*>& all = t.table == Table::DEFS   ? defs
                                          : t.table == Table::FLOW ? flow
                                                                   : external;
    return std::span<const Item* const>(all).subspan(t.begin, t.end - t.begin);
  }
  std::span<const Value> rows(const Task& t) const {
    const core::List& all = t.table == Table::EDGES ? *edges : *candidates;
    return std::span<const Value>(all).subspan(t.begin, t.end - t.begin);
  }
  void split(Table table, size_t n) {
    for (size_t b = 0; b < n; b += SHARD_ROWS)
      tasks.push_back({table, b, std::min(n, b + SHARD_ROWS)});
    row_count += n;
  }
};

void plan_map(Plan& plan, const Value& v, std::string_view what, Table table,
              std::vector<const Item*>& items) {
  const core::Dict& d = as_map(v, what);
  items.reserve(d.size());
  for (const Item& item : d) items.push_back(&item);
  plan.split(table, items.size());
}

Plan make_plan(const Value& data, const Value* candidate_edges) {
  Plan plan;
  try {
    if (const Value* v = data.get("defs")) plan_map(plan, *v, "defs", Table::DEFS, plan.defs);
    if (const Value* v = data.get("flow")) plan_map(plan, *v, "flow", Table::FLOW, plan.flow);
    if (const Value* v = data.get("external_calls"))
      plan_map(plan, *v, "external_calls", Table::EXTERNAL, plan.external);
    if (const Value* v = data.get("edges")) {
      plan.edges = &as_list(*v, "edges");
      plan.split(Table::EDGES, plan.edges->size());
    }
    if (candidate_edges != nullptr && !candidate_edges->is_none()) {
      plan.candidates = &as_list(*candidate_edges, "candidate_edges");
      plan.split(Table::CANDIDATES, plan.candidates->size());
    }
  } catch (const TypeError&) {
    plan.failure = std::current_exception();
  }
  return plan;
}

void collect(Shard& sh, const Plan& plan, const Plan::Task& t) {
  switch (t.table) {
    case Table::DEFS:
      return collect_defs(sh, plan.items(t));
    case Table::FLOW:
      return collect_flow(sh, plan.items(t));
    case Table::EXTERNAL:
      return collect_external(sh, plan.items(t));
    case Table::EDGES:
      return collect_edges(sh, plan.rows(t));
    case Table::CANDIDATES:
      return collect_candidates(sh, plan.rows(t));
  }
}

void append_int(std::string& out, int64_t v) {
  char buf[24];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  (void)ec;
  out.append(buf, end);
}

void append_tag(std::string& out, Tier tier, const Value* detail) {
  switch (tier) {
    case RESOLVED:
      out += "  [rslvd]";
      return;
    case EXTERNAL:
      out += "  [extrn]";
      return;
    case UNRESOLVED:
      if (detail != nullptr && detail->truthy()) {
        out += "  [unrslvd: ";
        value_text_to(out, *detail);
        out += ']';
      } else {
        out += "  [unrslvd]";
      }
      return;
    case CANDIDATE: {
      const core::List* ids =
          (detail != nullptr && detail->is_sequence()) ? &detail->as_list() : nullptr;
      size_t n = ids ? ids->size() : 0;
      out += "  [cand: ";
      append_int(out, static_cast<int64_t>(n));
      size_t mark = out.size();
      out += " -> ";
      size_t shown_start = out.size();
      for (size_t i = 0; i < n && i < 3; ++i) {
        if (i) out += ", ";
        value_text_to(out, (*ids)[i]);
      }
      if (n > 3) {
        out += ", +";
        append_int(out, static_cast<int64_t>(n - 3));
        out += " more";
      }
      if (out.size() == shown_start) out.resize(mark);
      out += ']';
      return;
    }
  }
}

// Which shard holds a part of a scope's records, and its number for the scope there.
struct Part {
  uint32_t shard;
  uint32_t scope;
};

// Gathers one scope's records of every part in shard order (row order) and orders them
// by line, keeping that order within a line. A single part already in line order is used
// where it lies.
template <class T>
std::span<const T> by_line(std::span<const Part> parts, const std::vector<Shard>& shards,
                           std::vector<T> Shard::*records, std::vector<uint32_t> Shard::*at,
                           std::vector<T>& buffer) {
  auto range = [&](const Part& p) {
    const Shard& sh = shards[p.shard];
    const std::vector<uint32_t>& bounds = sh.*at;
    const std::vector<T>& all = sh.*records;
    return std::span<const T>(all.data() + bounds[p.scope], bounds[p.scope + 1] - bounds[p.scope]);
  };
  auto earlier = [](const T& a, const T& b) { return a.line < b.line; };
  std::span<const T> only;
  size_t filled = 0;
  for (const Part& p : parts) {
    std::span<const T> r = range(p);
    if (r.empty()) continue;
    if (++filled == 1) only = r;
  }
  if (filled == 0) return {};
  if (filled == 1 && std::is_sorted(only.begin(), only.end(), earlier)) return only;
  buffer.clear();
  for (const Part& p : parts) {
    std::span<const T> r = range(p);
    buffer.insert(buffer.end(), r.begin(), r.end());
  }
  if (buffer.size() <= 32) {
    // Stable insertion: short groups are common and need no merge buffer.
    for (size_t i = 1; i < buffer.size(); ++i) {
      T item = buffer[i];
      size_t j = i;
      for (; j > 0 && item.line < buffer[j - 1].line; --j) buffer[j] = buffer[j - 1];
      buffer[j] = item;
    }
  } else {
    std::stable_sort(buffer.begin(), buffer.end(), earlier);
  }
  return buffer;
}

// Writes one scope's skim into `out` (cleared first). Every text of a line was recorded
// before any call, so a line's indentation is that of its first text, or else of its
// first call.
void assemble(std::string& out, std::span<const CallStep> calls, std::span<const LineText> texts,
              std::optional<int64_t> max_steps, NameSet& seen) {
  out.clear();
  seen.reset(calls.size());
  int64_t base = 0;
  bool any = false;
  for (const LineText& t : texts) base = any ? std::min(base, t.indent) : (any = true, t.indent);
  for (const CallStep& c : calls) base = any ? std::min(base, c.indent) : (any = true, c.indent);
  const int64_t total = static_cast<int64_t>(calls.size() + texts.size());
  int64_t emitted = 0;
  size_t ci = 0, ti = 0;
  while (ci < calls.size() || ti < texts.size()) {
    int64_t ln = ci < calls.size() ? calls[ci].line : texts[ti].line;
    if (ti < texts.size()) ln = std::min(ln, texts[ti].line);
    size_t c0 = ci, t0 = ti;
    while (ci < calls.size() && calls[ci].line == ln) ++ci;
    while (ti < texts.size() && texts[ti].line == ln) ++ti;
    const int64_t indent = t0 < ti ? texts[t0].indent : calls[c0].indent;
    auto begin_line = [&] {
      if (emitted) out += '\n';
      ++emitted;
      append_int(out, ln);
      out += ' ';
      out.append(static_cast<size_t>(std::clamp<int64_t>(indent - base, 0, INDENT_CAP)), ' ');
    };
    if (t0 < ti) {
      const CallStep* best = nullptr;
      for (size_t k = c0; k < ci; ++k) {
        if (best == nullptr || calls[k].tier > best->tier) best = &calls[k];
      }
      for (size_t k = t0; k < ti; ++k) {
        std::string_view text = texts[k].text;
        bool inside_another = false;
        for (size_t o = t0; o < ti && !inside_another; ++o) {
          std::string_view other = texts[o].text;
          inside_another = other.size() > text.size() && other.find(text) != std::string_view::npos;
        }
        if (inside_another) continue;
        begin_line();
        out += text;
        if (best) append_tag(out, best->tier, best->detail);
      }
      for (size_t k = c0; k < ci; ++k) seen.insert(calls[k].name);
    } else {
      for (size_t k = c0; k < ci; ++k) {
        const CallStep& step = calls[k];
        if (!seen.insert(step.name)) continue;
        begin_line();
        out += step.name;
        out += '(';
        out += step.args;
        out += ')';
        append_tag(out, step.tier, step.detail);
      }
    }
    if (max_steps && emitted >= *max_steps) {
      if (emitted) out += '\n';
      out += "... (";
      append_int(out, total);
      out += " steps total)";
      break;
    }
  }
}

// The scopes of all shards numbered in order of first appearance, shard by shard; fills
// each shard's `global`. The first appearance of each text is found on the pool, each
// worker taking the texts of one hash partition; the numbers are then handed out in one
// pass in shard order.
std::vector<std::string_view> number_scopes(std::vector<Shard>& shards, size_t partitions,
                                            size_t workers) {
  std::vector<size_t> base(shards.size() + 1, 0);
  for (size_t s = 0; s < shards.size(); ++s) base[s + 1] = base[s] + shards[s].scopes.size();
  const size_t total = base.back();
  std::vector<uint32_t> first(total);
  core::parallel_for(partitions, workers, [&](size_t p) {
    struct Slot {
      uint64_t hash;
      std::string_view text;
      uint32_t at;  // flat position + 1; 0: empty
    };
    size_t count = 0;
    for (const Shard& sh : shards) count += sh.partition_at[p + 1] - sh.partition_at[p];
    size_t cap = 16;
    while (cap < 2 * count) cap *= 2;
    std::vector<Slot> slots(cap, Slot{0, {}, 0});
    const size_t mask = cap - 1;
    for (size_t s = 0; s < shards.size(); ++s) {
      const Shard& sh = shards[s];
      for (uint32_t j = sh.partition_at[p]; j < sh.partition_at[p + 1]; ++j) {
        const uint32_t k = sh.by_partition[j];
        const uint64_t h = sh.scopes.hash(k);
        const std::string_view text = sh.scopes.text(k);
        const uint32_t flat = static_cast<uint32_t>(base[s] + k);
        size_t i = h & mask;
        while (slots[i].at != 0 && !(slots[i].hash == h && slots[i].text == text))
          i = (i + 1) & mask;
        if (slots[i].at == 0) slots[i] = {h, text, flat + 1};
        first[flat] = slots[i].at - 1;
      }
    }
  });
  std::vector<std::string_view> ids;
  std::vector<uint32_t> number(total);
  for (size_t s = 0; s < shards.size(); ++s) {
    Shard& sh = shards[s];
    sh.global.resize(sh.scopes.size());
    for (uint32_t k = 0; k < sh.scopes.size(); ++k) {
      const size_t flat = base[s] + k;
      if (first[flat] == flat) {
        number[flat] = static_cast<uint32_t>(ids.size());
        ids.push_back(sh.scopes.text(k));
      } else {
        number[flat] = number[first[flat]];
      }
      sh.global[k] = number[flat];
    }
  }
  return ids;
}

}  // namespace

Value build_skims(const Value& data, const Value* candidate_edges,
                  std::optional<int64_t> max_steps) {
  as_map(data, "the artifact");
  const Plan plan = make_plan(data, candidate_edges);
  const size_t workers = core::worker_count_or_one();
  std::vector<Shard> shards(plan.tasks.size());
  // Threads only for tables big enough to share out; a hash partition per few shards.
  const size_t partitions =
      std::clamp<size_t>(plan.tasks.size() / 4, 1, std::min<size_t>(4 * workers, 64));
  core::parallel_for(plan.tasks.size(), std::min(workers, plan.row_count / SHARD_ROWS + 1),
                     [&](size_t i) {
                       collect(shards[i], plan, plan.tasks[i]);
                       shards[i].group_by_partition(partitions);
                     });
  if (plan.failure) std::rethrow_exception(plan.failure);

  const std::vector<std::string_view> ids = number_scopes(shards, partitions, workers);
  const size_t n = ids.size();
  // Each scope's parts in shard order: scope g's are parts[part_at[g] .. part_at[g + 1]).
  std::vector<uint32_t> part_at(n + 2, 0);
  for (const Shard& sh : shards)
    for (uint32_t g : sh.global) ++part_at[g + 2];
  for (size_t g = 0; g < n; ++g) part_at[g + 2] += part_at[g + 1];
  std::vector<Part> parts(part_at[n + 1]);
  for (uint32_t s = 0; s < shards.size(); ++s) {
    const Shard& sh = shards[s];
    for (uint32_t k = 0; k < sh.global.size(); ++k) parts[part_at[sh.global[k] + 1]++] = {s, k};
  }

  // The result's keys go in on one worker while the others assemble the skims.
  Value result = Value::new_dict();
  core::Dict& out = result.as_dict();
  std::vector<Value> skims(n);
  const size_t grain = 256;
  const size_t runs = (n + grain - 1) / grain;
  core::parallel_for(1 + runs, runs > 1 ? workers : 1, [&](size_t task) {
    if (task == 0) {
      out.reserve(n);
      for (std::string_view id : ids) out.put(std::string(id), Value());
      return;
    }
    const size_t run = task - 1;
    std::string skim;
    NameSet seen;
    std::vector<CallStep> call_buffer;
    std::vector<LineText> text_buffer;
    for (size_t g = run * grain; g < std::min(n, (run + 1) * grain); ++g) {
      std::span<const Part> own(parts.data() + part_at[g], part_at[g + 1] - part_at[g]);
      std::span<const CallStep> calls =
          by_line(own, shards, &Shard::calls, &Shard::call_at, call_buffer);
      std::span<const LineText> texts =
          by_line(own, shards, &Shard::texts, &Shard::text_at, text_buffer);
      assemble(skim, calls, texts, max_steps, seen);
      skims[g] = Value(skim);
    }
  });
  size_t g = 0;
  for (auto& item : out) item.second = std::move(skims[g++]);
  return result;
}

}  // namespace selvane

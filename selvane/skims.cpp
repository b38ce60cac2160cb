#include "selvane/skims.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/workers.h"
#include "selvane/errors.h"
#include "selvane/value_text.h"

namespace selvane {
namespace {

using core::Value;

enum Tier : uint8_t { EXTERNAL = 0, RESOLVED = 1, CANDIDATE = 2, UNRESOLVED = 3 };  // = priority

struct CallStep {
  uint32_t scope;
  int64_t line;
  std::string_view name;
  std::string_view args;
  Tier tier;
  const Value* detail;  // unresolved: the reason; candidate: the id list; else null
};

struct LineText {
  uint32_t scope;
  int64_t line;
  std::string_view text;
};

struct IndentNote {
  uint32_t scope;
  int64_t line;
  int64_t indent;
};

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
  static constexpr size_t kChunk = 64 * 1024;
  std::vector<std::unique_ptr<char[]>> chunks_;
  size_t used_ = 0;
  size_t cap_ = 0;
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

class Collector {
 public:
  std::vector<std::string_view> scope_ids;
  std::vector<CallStep> calls;
  std::vector<LineText> texts;
  std::vector<IndentNote> notes;

  uint32_t scope_of(std::string_view id) {
    auto [it, inserted] = index_.try_emplace(id, static_cast<uint32_t>(scope_ids.size()));
    if (inserted) scope_ids.push_back(id);
    return it->second;
  }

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

  void note_indent(uint32_t scope, int64_t line, int64_t indent) {
    notes.push_back({scope, line, indent});
  }

  void add_call(uint32_t scope, int64_t line, std::string_view name, std::string_view args,
                Tier tier, const Value* detail, int64_t indent) {
    calls.push_back({scope, line, name, args, tier, detail});
    note_indent(scope, line, indent);
  }

  void add_text(uint32_t scope, int64_t line, std::string_view text, int64_t indent) {
    texts.push_back({scope, line, text});
    note_indent(scope, line, indent);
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

 private:
  std::unordered_map<std::string_view, uint32_t> index_;
  TextArena arena_;
  std::string scratch_;
};

void collect_defs(Collector& c, const Value& defs) {
  for (const auto& [scope_id, names] : as_map(defs, "defs")) {
    uint32_t scope = c.scope_of(scope_id);
    for (const auto& [name, records] : as_map(names, "a defs scope")) {
      for (const Value& r : as_list(records, "a binding list")) {
        as_map(r, "a binding");
        int64_t line = as_integer(require(r, "line"), "line");
        std::string_view text = c.binding_text(name, r);
        c.add_text(scope, line, text, indent_of(r));
      }
    }
  }
}

void collect_flow(Collector& c, const Value& flow) {
  for (const auto& [scope_id, entries] : as_map(flow, "flow")) {
    uint32_t scope = c.scope_of(scope_id);
    for (const Value& e : as_list(entries, "a flow list")) {
      as_map(e, "a flow entry");
      int64_t line = as_integer(require(e, "line"), "line");
      std::string_view text = c.text_of(require(e, "text"));
      c.add_text(scope, line, text, indent_of(e));
    }
  }
}

void collect_external(Collector& c, const Value& external) {
  for (const auto& [scope_id, entries] : as_map(external, "external_calls")) {
    const core::List& list = as_list(entries, "an external call list");
    if (list.empty()) continue;  // a scope enters the tables with its first record
    uint32_t scope = c.scope_of(scope_id);
    for (const Value& e : list) {
      as_map(e, "an external call");
      int64_t line = as_integer(require(e, "line"), "line");
      std::string_view name = c.text_of(require(e, "name"));
      std::string_view args = c.optional_text(e, "args");
      const Value* kind = e.get("kind");
      bool unresolved = kind != nullptr && kind->is_str() && kind->as_str() == "unresolved";
      c.add_call(scope, line, name, args, unresolved ? UNRESOLVED : EXTERNAL,
                 unresolved ? e.get("reason") : nullptr, indent_of(e));
    }
  }
}

std::string_view scope_text(const Value& caller) {
  if (!caller.is_str()) throw TypeError("caller must be a text");
  return caller.as_str();
}

void collect_sites(Collector& c, std::string_view caller, const core::List& sites,
                   std::string_view name, Tier tier, const Value* detail) {
  if (sites.empty()) return;
  uint32_t scope = c.scope_of(caller);
  for (const Value& s : sites) {
    as_map(s, "a call site");
    int64_t line = as_integer(require(s, "line"), "line");
    c.add_call(scope, line, name, c.optional_text(s, "args"), tier, detail, indent_of(s));
  }
}

void collect_edges(Collector& c, const Value& edges) {
  for (const Value& e : as_list(edges, "edges")) {
    as_map(e, "an edge");
    std::string_view caller = scope_text(require(e, "caller"));
    const Value& callee = require(e, "callee");
    if (!callee.is_str()) throw TypeError("callee must be a text");
    const core::List& sites = as_list(require(e, "sites"), "sites");
    std::string_view id = callee.as_str();
    size_t sep = id.find("::");
    std::string_view name = sep == std::string_view::npos ? std::string_view() : id.substr(sep + 2);
    collect_sites(c, caller, sites, name, RESOLVED, nullptr);
  }
}

void collect_candidates(Collector& c, const Value& candidate_edges) {
  static const core::List kNoSites;
  for (const Value& e : as_list(candidate_edges, "candidate_edges")) {
    as_map(e, "a candidate edge");
    std::string_view caller = scope_text(require(e, "caller"));
    std::string_view name = c.text_of(require(e, "callee_name"));
    const Value* ids = e.get("candidates");
    if (ids != nullptr && !ids->is_sequence() && ids->truthy()) {
      throw TypeError("candidates must be a list");
    }
    const Value* sites = e.get("sites");
    collect_sites(c, caller, sites ? as_list(*sites, "sites") : kNoSites, name, CANDIDATE, ids);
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

template <class T>
void sort_by_scope_and_line(std::vector<T>& v) {
  std::stable_sort(v.begin(), v.end(), [](const T& a, const T& b) {
    return a.scope != b.scope ? a.scope < b.scope : a.line < b.line;
  });
}

struct Range {
  size_t begin, end;
};

template <class T>
Range scope_range(const std::vector<T>& v, size_t& pos, uint32_t scope) {
  size_t b = pos;
  while (pos < v.size() && v[pos].scope == scope) ++pos;
  return {b, pos};
}

// Writes one scope's skim into `out` (cleared first).
void assemble(std::string& out, const Collector& c, Range cr, Range tr, Range nr,
              std::optional<int64_t> max_steps, std::unordered_set<std::string_view>& seen) {
  out.clear();
  seen.clear();
  int64_t base = 0;
  for (size_t i = nr.begin; i < nr.end; ++i) {
    base = i == nr.begin ? c.notes[i].indent : std::min(base, c.notes[i].indent);
  }
  const int64_t total = static_cast<int64_t>((cr.end - cr.begin) + (tr.end - tr.begin));
  int64_t emitted = 0;
  size_t ci = cr.begin, ti = tr.begin, ni = nr.begin;
  auto begin_line = [&](int64_t ln) {
    if (emitted) out += '\n';
    ++emitted;
    append_int(out, ln);
    out += ' ';
    while (ni < nr.end && c.notes[ni].line < ln) ++ni;
    int64_t indent = (ni < nr.end && c.notes[ni].line == ln) ? c.notes[ni].indent : base;
    out.append(static_cast<size_t>(std::clamp<int64_t>(indent - base, 0, INDENT_CAP)), ' ');
  };
  while (ci < cr.end || ti < tr.end) {
    int64_t ln = ci < cr.end ? c.calls[ci].line : c.texts[ti].line;
    if (ti < tr.end) ln = std::min(ln, c.texts[ti].line);
    size_t c0 = ci, t0 = ti;
    while (ci < cr.end && c.calls[ci].line == ln) ++ci;
    while (ti < tr.end && c.texts[ti].line == ln) ++ti;
    if (t0 < ti) {
      const CallStep* best = nullptr;
      for (size_t k = c0; k < ci; ++k) {
        if (best == nullptr || c.calls[k].tier > best->tier) best = &c.calls[k];
      }
      for (size_t k = t0; k < ti; ++k) {
        std::string_view text = c.texts[k].text;
        bool inside_another = false;
        for (size_t o = t0; o < ti && !inside_another; ++o) {
          std::string_view other = c.texts[o].text;
          inside_another = other.size() > text.size() && other.find(text) != std::string_view::npos;
        }
        if (inside_another) continue;
        begin_line(ln);
        out += text;
        if (best) append_tag(out, best->tier, best->detail);
      }
      for (size_t k = c0; k < ci; ++k) seen.insert(c.calls[k].name);
    } else {
      for (size_t k = c0; k < ci; ++k) {
        const CallStep& step = c.calls[k];
        if (!seen.insert(step.name).second) continue;
        begin_line(ln);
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

}  // namespace

Value build_skims(const Value& data, const Value* candidate_edges,
                  std::optional<int64_t> max_steps) {
  as_map(data, "the artifact");
  Collector c;
  if (const Value* v = data.get("defs")) collect_defs(c, *v);
  if (const Value* v = data.get("flow")) collect_flow(c, *v);
  if (const Value* v = data.get("external_calls")) collect_external(c, *v);
  if (const Value* v = data.get("edges")) collect_edges(c, *v);
  if (candidate_edges != nullptr && !candidate_edges->is_none()) {
    collect_candidates(c, *candidate_edges);
  }
  sort_by_scope_and_line(c.calls);
  sort_by_scope_and_line(c.texts);
  sort_by_scope_and_line(c.notes);

  const size_t n = c.scope_ids.size();
  std::vector<std::array<Range, 3>> ranges(n);
  size_t cp = 0, tp = 0, np = 0;
  for (uint32_t s = 0; s < n; ++s)
    ranges[s] = {scope_range(c.calls, cp, s), scope_range(c.texts, tp, s),
                 scope_range(c.notes, np, s)};
  // Each scope's text depends on its own ranges alone: assembled on the worker pool, stored
  // in scope order.
  size_t workers = 1;
  try {
    workers = core::worker_count();
  } catch (const std::invalid_argument&) {
    workers = 1;  // a malformed TOLVAR_JOBS is the map driver's to report
  }
  std::vector<Value> skims(n);
  const size_t grain = 256;
  core::parallel_for((n + grain - 1) / grain, workers, [&](size_t run) {
    std::string skim;
    std::unordered_set<std::string_view> seen;
    for (size_t s = run * grain; s < std::min(n, (run + 1) * grain); ++s) {
      assemble(skim, c, ranges[s][0], ranges[s][1], ranges[s][2], max_steps, seen);
      skims[s] = Value(skim);
    }
  });
  Value result = Value::new_dict();
  core::Dict& out = result.as_dict();
  out.reserve(n);
  for (size_t s = 0; s < n; ++s) out.set(c.scope_ids[s], std::move(skims[s]));
  return result;
}

}  // namespace selvane

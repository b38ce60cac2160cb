/*
 * Turns an artifact into a flat dict of node records keyed by id, and its edge rows into a count
 * per caller and callee pair. build_nodes and load_call_edges share one scheme: pool workers each
 * fill their own slot of a vector sized beforehand, then a single pass in input order fixes the
 * order of the result. parse wraps build_nodes and hands the other tables on. load_call_edges
 * writes the index of CallCounts directly, so its hashing and probing must stay in step with find
 * and set.
 */
#include "selvane/enriched.h"

#include <array>
#include <functional>
#include <utility>
#include <vector>

#include "core/text.h"
#include "core/workers.h"
#include "selvane/classify.h"
#include "selvane/errors.h"
#include "selvane/value_text.h"

namespace selvane {
namespace {

using core::Value;

const Value& require(const Value& map, std::string_view key) {
  const Value* v = map.get(key);
  if (v == nullptr) throw KeyError(std::string(key));
  return *v;
}

// The same, naming the record that lacks the key; `where` is only called then.
template <class Where>
const Value& require(const Value& map, std::string_view key, Where&& where) {
  const Value* v = map.get(key);
  if (v == nullptr) throw KeyError(std::string(key), where());
  return *v;
}

const core::List& require_list(const Value& v, std::string_view what) {
  if (!v.is_sequence()) throw TypeError(std::string(what) + " must be a list");
  return v.as_list();
}

void require_map(const Value& v, std::string_view what) {
  if (!v.is_dict()) throw TypeError(std::string(what) + " must be a map");
}

// Texts shared by every node of one call: one object each, as the host interns them.
struct NodeTexts {
  Value module_kind{"Module"};
  Value module_category{"module"};
  Value function{"function"};
  Value style{"style"};
  Value cls{"class"};
  Value zero{0};

  const Value& category(std::string_view c) const {
    return c == "function" ? function : c == "style" ? style : cls;
  }
};

std::string quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

std::string_view last_component(std::string_view path) {
  size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// One level of the walk: a sibling list borrowed from the artifact, the index of the next sibling
// to visit, and the id those siblings store as their group.
struct Frame {
  const core::List* items;
  size_t next;
  Value parent_id;
};

// One file's nodes in the order they are stored: its module node, then its structure.
struct FileNode {
  std::string key;  // the id, as the symbol table's key
  Value node;
  uint32_t hash = 0;  // core::Dict::key_hash(key), made on the file's worker
};
using FileNodes = std::vector<FileNode>;

// Pre-order over one file's structure tree with an explicit stack: every node is stored
// before its children, siblings in list order.
void walk(FileNodes& nodes, const core::List& structure, const Value& path, const Value& module_id,
          const NodeTexts& texts) {
  std::vector<Frame> stack;
  stack.push_back({&structure, 0, module_id});
  const std::string& path_text = path.as_str();
  while (!stack.empty()) {
    // This reference is good only until the push at the end of the round, which can reallocate the
    // stack, so it is fetched anew each round.
    Frame& top = stack.back();
    if (top.next == top.items->size()) {
      stack.pop_back();
      continue;
    }
    // Stepping past the item before its children are pushed lets the walk resume at the next
    // sibling once their frame is popped.
    const Value& item = (*top.items)[top.next++];
    require_map(item, "a structure item");
    const Value& qualified_name = require(
        item, "qualified_name", [&] { return "a structure item of " + quoted(path_text); });
    std::string id;
    // Room for the path, the "::" and the name; 8 is only an allowance for a name that is not a
    // text. Path "a.py" with name "C.m" gives the id "a.py::C.m".
    id.reserve(path_text.size() + 2 +
               (qualified_name.is_str() ? qualified_name.as_str().size() : 8));
    id += path_text;
    id += "::";
    value_text_to(id, qualified_name);
    Value id_value(std::move(id));
    // Captures id_value by reference, so it must not be called once the id has been moved into a
    // frame below.
    auto where = [&] { return "structure item " + quoted(id_value.as_str()); };
    const Value& name = require(item, "name", where);
    const Value& start_line = require(item, "start_line", where);
    const Value* end_line = item.get("end_line");
    const Value& type = require(item, "type", where);
    const Value& category = texts.category(UI_category_of(type));

    std::array<const Value*, ENRICHMENT_FIELDS.size()> extra{};
    // Nine keys are set for every item and the loop adds one per enrichment field present: a
    // signature and a docstring make 11.
    size_t fields = 9;
    for (size_t f = 0; f < extra.size(); ++f)
      fields += (extra[f] = item.get(ENRICHMENT_FIELDS[f])) != nullptr;
    Value node = Value::new_dict();
    core::Dict& d = node.as_dict();
    d.reserve(fields);
    d.set("id", id_value);
    d.set("label", name);
    d.set("path", path);
    d.set("start_line", start_line);
    d.set("end_line", end_line ? *end_line : start_line);
    d.set("symbolKind", type);
    d.set("UI_category", category);
    d.set("graph_role", category);
    d.set("group", top.parent_id);
    for (size_t f = 0; f < extra.size(); ++f) {
      if (extra[f]) d.set(ENRICHMENT_FIELDS[f], *extra[f]);
    }
    // Even a leaf must carry `children`, as an empty list; without the key the whole call fails.
    const core::List& children = require_list(require(item, "children", where), "children");
    nodes.push_back({id_value.as_str(), std::move(node)});
    if (!children.empty()) stack.push_back({&children, 0, std::move(id_value)});
  }
}

}  // namespace

Value build_nodes(const Value& data) {
  require_map(data, "the artifact");
  Value nodes = Value::new_dict();
  const Value* files = data.get("files");
  if (files == nullptr) return nodes;
  core::Dict& out = nodes.as_dict();
  const NodeTexts texts;
  const core::List& records = require_list(*files, "files");
  const size_t workers = core::worker_count_or_one();
  // Files are taken apart on the worker pool and stored in file order; a failure is the
  // first failing file's, as in one pass.
  std::vector<FileNodes> per_file(records.size());
  // Each task writes only per_file[index], and the artifact and `texts` are only read, so the
  // tasks need no lock.
  core::parallel_for(records.size(), workers, [&](size_t index) {
    const Value& f = records[index];
    FileNodes& own = per_file[index];
    require_map(f, "a per-file record");
    const Value& path =
        require(f, "path", [&] { return "file record " + std::to_string(index); });
    if (!path.is_str()) throw TypeError("path must be a text");
    Value module_id(path.as_str() + "::<module>");
    const Value* doc = f.get("docstring");
    Value node = Value::new_dict();
    core::Dict& d = node.as_dict();
    d.reserve(doc ? 9 : 8);
    d.set("id", module_id);
    d.set("label", Value(last_component(path.as_str())));
    d.set("path", path);
    d.set("start_line", texts.zero);
    d.set("symbolKind", texts.module_kind);
    d.set("UI_category", texts.module_category);
    d.set("graph_role", texts.cls);
    d.set("group", Value());
    if (doc) d.set("docstring", *doc);
    own.push_back({module_id.as_str(), std::move(node)});
    if (const Value* structure = f.get("structure")) {
      walk(own, require_list(*structure, "structure"), path, module_id, texts);
    }
    // Hashing here takes that work out of the single-threaded merge. The hash belongs to this very
    // text, so the key may not change afterwards.
    for (FileNode& n : own) n.hash = core::Dict::key_hash(n.key);
  }, 8);
  size_t total = 0;
  for (const FileNodes& own : per_file) total += own.size();
  out.reserve(total);
  for (FileNodes& own : per_file) {
    for (FileNode& n : own) out.put_hashed(std::move(n.key), n.hash, std::move(n.node));
    // Swapping with an empty vector gives the drained list's memory back at once, which clear()
    // need not do.
    FileNodes().swap(own);
  }
  return nodes;
}

Value build_candidate_edges(const Value&) { return Value::new_list(); }

Value parse(const Value& data) {
  require_map(data, "the artifact");
  // The default is a factory, called only when the key is missing. A present value goes through
  // whatever its type, so only `files` has its shape checked, by build_nodes.
  auto pass = [&](std::string_view key, auto make_default) -> Value {
    const Value* v = data.get(key);
    return v ? *v : make_default();
  };
  auto list = [] { return Value::new_list(); };
  auto map = [] { return Value::new_dict(); };
  Value out = Value::new_dict();
  core::Dict& d = out.as_dict();
  d.set("schema", pass("schema", [] { return Value(); }));
  d.set("root", pass("root", [] { return Value(""); }));
  d.set("symbols", build_nodes(data));
  d.set("edges", pass("edges", list));
  d.set("candidate_edges", build_candidate_edges(data));
  d.set("references", pass("references", list));
  d.set("external_calls", pass("external_calls", map));
  d.set("inheritance", pass("inheritance", list));
  d.set("defs", pass("defs", map));
  d.set("flow", pass("flow", map));
  d.set("third_party", pass("third_party", map));
  d.set("other_files", pass("other_files", list));
  d.set("unindexed", pass("unindexed", list));
  d.set("skipped_dirs", pass("skipped_dirs", list));
  d.set("files", pass("files", list));
  return out;
}

// Mixes the caller's hash, shifted, into the callee's, so (a, b) and (b, a) normally differ.
// std::hash values may change from one run to the next, so they are for use in memory only.
uint64_t CallCounts::hash_of(std::string_view caller, std::string_view callee) noexcept {
  uint64_t h = std::hash<std::string_view>{}(caller);
  return h ^ (std::hash<std::string_view>{}(callee) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2));
}

int64_t CallCounts::find(std::string_view caller, std::string_view callee, uint64_t hash,
                         size_t& slot) const {
  // With no index yet, `slot` is left untouched, so a caller that wants to insert must grow the
  // index and look again.
  if (slots_.empty()) return -1;
  const size_t mask = slots_.size() - 1;
  // The slot count is a power of two, so the mask wraps the probe: with 16 slots, hash 31 starts
  // at slot 15 and goes on to 0. The loop ends because at least half the slots stay free.
  for (size_t i = hash & mask;; i = (i + 1) & mask) {
    const uint32_t at = slots_[i];
    if (at == 0) {
      slot = i;
      return -1;
    }
    const Entry& e = entries_[at - 1];
    if (hashes_[at - 1] == hash && e.caller == caller && e.callee == callee) {
      slot = i;
      return at - 1;
    }
  }
}

void CallCounts::reserve_index(size_t n) {
  // The size doubles from 16 until it is at least 2 * n: 8 entries fit in 16 slots, 9 need 32.
  size_t cap = 16;
  while (cap < 2 * n) cap *= 2;
  if (cap <= slots_.size()) return;
  // A new size can change every pair's start slot, so the index is wiped and refilled from
  // hashes_. The entries are distinct, so the first free slot will do and no text is compared.
  slots_.assign(cap, 0);
  for (size_t e = 0; e < hashes_.size(); ++e) {
    size_t i = hashes_[e] & (cap - 1);
    while (slots_[i] != 0) i = (i + 1) & (cap - 1);
    slots_[i] = static_cast<uint32_t>(e + 1);
  }
}

void CallCounts::set(std::string caller, std::string callee, int64_t count) {
  const uint64_t hash = hash_of(caller, callee);
  size_t slot = 0;
  if (int64_t at = find(caller, callee, hash, slot); at >= 0) {
    entries_[static_cast<size_t>(at)].count = count;
    return;
  }
  // With 8 entries in 16 slots, a ninth gives 18 > 16 and the index grows to 32. The slot found
  // above is then stale, hence the second find.
  if ((entries_.size() + 1) * 2 > slots_.size()) {
    reserve_index(entries_.size() + 1);
    find(caller, callee, hash, slot);
  }
  slots_[slot] = static_cast<uint32_t>(entries_.size() + 1);
  entries_.push_back({std::move(caller), std::move(callee), count});
  hashes_.push_back(hash);
}

int64_t CallCounts::get(const std::string& caller, const std::string& callee) const {
  size_t slot = 0;
  int64_t at = find(caller, callee, hash_of(caller, callee), slot);
  return at < 0 ? -1 : entries_[static_cast<size_t>(at)].count;
}

// The rows are read and hashed on the worker pool (a failure is the first failing row's,
// as in one pass); one pass in row order then finds each pair's first row and last count,
// and the entries' texts are copied on the pool again.
CallCounts load_call_edges(const Value& data) {
  require_map(data, "the artifact");
  const core::List& rows = require_list(require(data, "edges"), "edges");
  struct Row {
    const std::string* caller;
    const std::string* callee;
    int64_t count;
    uint64_t hash;
  };
  // Rows point at texts inside the artifact, which must stay alive and unchanged until the last
  // step copies them.
  std::vector<Row> staged(rows.size());
  const size_t workers = core::worker_count_or_one();
  core::parallel_for(rows.size(), workers, [&](size_t i) {
    const Value& row = rows[i];
    require_map(row, "an edge");
    const Value& caller = require(row, "caller");
    const Value& callee = require(row, "callee");
    const Value& sites = require(row, "sites");
    if (!caller.is_str() || !callee.is_str())
      throw TypeError("edge caller and callee must be texts");
    int64_t n = 0;
    // A map counts its entries and a text its code points, not its bytes, so "é" counts as 1.
    if (sites.is_sequence() || sites.is_dict()) {
      n = static_cast<int64_t>(sites.size());
    } else if (sites.is_str()) {
      n = static_cast<int64_t>(core::text::cp_len(sites.as_str()));
    } else {
      throw TypeError("sites must be a list");
    }
    staged[i] = {&caller.as_str(), &callee.as_str(), n,
                 CallCounts::hash_of(caller.as_str(), callee.as_str())};
  }, 256);

  CallCounts counts;
  // There can be no more pairs than rows, so the index never has to grow below and `mask` stays
  // valid. With no rows it still has 16 slots.
  counts.reserve_index(rows.size());
  std::vector<uint32_t> first_row;  // per entry
  std::vector<int64_t> last_count;
  const size_t mask = counts.slots_.size() - 1;
  for (size_t r = 0; r < staged.size(); ++r) {
    const Row& row = staged[r];
    size_t i = row.hash & mask;
    for (;; i = (i + 1) & mask) {
      const uint32_t at = counts.slots_[i];
      if (at == 0) break;
      // entries_ is still empty, so a slot's number is traced through first_row to the staged row.
      const Row& seen = staged[first_row[at - 1]];
      if (seen.hash == row.hash && *seen.caller == *row.caller && *seen.callee == *row.callee)
        break;
    }
    // Rows (a, b) 2, (a, c) 1 and (a, b) 5 leave first_row {0, 1} and last_count {5, 1}.
    if (counts.slots_[i] == 0) {
      counts.slots_[i] = static_cast<uint32_t>(first_row.size() + 1);
      first_row.push_back(static_cast<uint32_t>(r));
      last_count.push_back(row.count);
    } else {
      last_count[counts.slots_[i] - 1] = row.count;
    }
  }
  // Sized up front so that each task assigns its own element and no vector is reallocated under
  // the others.
  counts.entries_.resize(first_row.size());
  counts.hashes_.resize(first_row.size());
  core::parallel_for(first_row.size(), workers, [&](size_t e) {
    const Row& row = staged[first_row[e]];
    counts.entries_[e] = {*row.caller, *row.callee, last_count[e]};
    counts.hashes_[e] = row.hash;
  }, 1024);
  return counts;
}

}  // namespace selvane

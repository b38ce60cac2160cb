#include "selvane/enriched.h"

#include <array>
#include <functional>
#include <stdexcept>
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

struct Frame {
  const core::List* items;
  size_t next;
  Value parent_id;
};

// One file's nodes in the order they are stored: its module node, then its structure.
struct FileNode {
  std::string key;  // the id, as the symbol table's key
  Value node;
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
    Frame& top = stack.back();
    if (top.next == top.items->size()) {
      stack.pop_back();
      continue;
    }
    const Value& item = (*top.items)[top.next++];
    require_map(item, "a structure item");
    const Value& qualified_name = require(
        item, "qualified_name", [&] { return "a structure item of " + quoted(path_text); });
    std::string id;
    id.reserve(path_text.size() + 2 +
               (qualified_name.is_str() ? qualified_name.as_str().size() : 8));
    id += path_text;
    id += "::";
    value_text_to(id, qualified_name);
    Value id_value(std::move(id));
    auto where = [&] { return "structure item " + quoted(id_value.as_str()); };
    const Value& name = require(item, "name", where);
    const Value& start_line = require(item, "start_line", where);
    const Value* end_line = item.get("end_line");
    const Value& type = require(item, "type", where);
    const Value& category = texts.category(UI_category_of(type));

    std::array<const Value*, ENRICHMENT_FIELDS.size()> extra{};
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
  size_t workers = 1;
  try {
    workers = core::worker_count();
  } catch (const std::invalid_argument&) {
    workers = 1;  // a malformed TOLVAR_JOBS is the map driver's to report
  }
  // Files are taken apart on the worker pool and stored in file order; a failure is the
  // first failing file's, as in one pass.
  std::vector<FileNodes> per_file(records.size());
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
  }, 8);
  size_t total = 0;
  for (const FileNodes& own : per_file) total += own.size();
  out.reserve(total);
  for (FileNodes& own : per_file) {
    for (FileNode& n : own) out.put(std::move(n.key), std::move(n.node));
    FileNodes().swap(own);
  }
  return nodes;
}

Value build_candidate_edges(const Value&) { return Value::new_list(); }

Value parse(const Value& data) {
  require_map(data, "the artifact");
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

size_t CallCounts::KeyHash::operator()(const Key& k) const noexcept {
  size_t h = std::hash<std::string>{}(k.first);
  return h ^ (std::hash<std::string>{}(k.second) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2));
}

void CallCounts::set(std::string caller, std::string callee, int64_t count) {
  auto [it, inserted] = counts_.try_emplace(Key{std::move(caller), std::move(callee)}, count);
  if (inserted) {
    order_.push_back(&*it);
  } else {
    it->second = count;
  }
}

int64_t CallCounts::get(const std::string& caller, const std::string& callee) const {
  auto it = counts_.find(Key{caller, callee});
  return it == counts_.end() ? -1 : it->second;
}

CallCounts load_call_edges(const Value& data) {
  require_map(data, "the artifact");
  CallCounts counts;
  for (const Value& row : require_list(require(data, "edges"), "edges")) {
    require_map(row, "an edge");
    const Value& caller = require(row, "caller");
    const Value& callee = require(row, "callee");
    const Value& sites = require(row, "sites");
    if (!caller.is_str() || !callee.is_str())
      throw TypeError("edge caller and callee must be texts");
    int64_t n = 0;
    if (sites.is_sequence() || sites.is_dict()) {
      n = static_cast<int64_t>(sites.size());
    } else if (sites.is_str()) {
      n = static_cast<int64_t>(core::text::cp_len(sites.as_str()));
    } else {
      throw TypeError("sites must be a list");
    }
    counts.set(caller.as_str(), callee.as_str(), n);
  }
  return counts;
}

}  // namespace selvane

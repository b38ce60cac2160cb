// Construction: the IR primitives, then every table in its fixed order.
#include "murvik/index/code_index.h"

#include <algorithm>
#include <functional>
#include <future>
#include <initializer_list>
#include <unordered_map>
#include <vector>

#include "core/paths.h"
#include "core/text.h"
#include "core/uid_tags.h"
#include "core/workers.h"
#include "murvik/index/tables.h"
#include "selvane/errors.h"
#include "selvane/skims.h"
#include "selvane/value_text.h"

namespace murvik {

using tables::get;
using tables::list_at;
using tables::require;
using tables::text;

namespace {

constexpr std::string_view kModuleSuffix = "::<module>";
constexpr size_t kBesideMinNodes = 4096;

// One text object per distinct id while the tables are filled, so that the many lists
// naming one id share its text.
class Interner {
 public:
  const Value& operator()(std::string_view s) {
    auto it = map_.find(s);
    if (it != map_.end()) return it->second;
    Value v{std::string(s)};
    std::string_view key = v.as_str();  // the text object never moves
    return map_.emplace(key, std::move(v)).first->second;
  }

 private:
  std::unordered_map<std::string_view, Value> map_;
};

Value or_new_list(const Value* v) { return v ? *v : Value::new_list(); }
Value or_new_dict(const Value* v) { return v ? *v : Value::new_dict(); }

std::string_view last_slash_component(std::string_view path) {
  size_t at = path.rfind('/');
  return at == std::string_view::npos ? path : path.substr(at + 1);
}

}  // namespace

CodeIndex::CodeIndex(Value data, std::optional<std::string_view> root_arg,
                     const EnrichedHook& on_enriched) {
  enriched = selvane::parse(data);
  raw = data;
  if (on_enriched) on_enriched(enriched);
  // The skims read only the artifact and the candidate list, which parse delivers empty, so
  // they are rendered beside the tables (which write nothing the skims read); the result,
  // and which failure is reported first, are those of the steps in order.
  const Value* candidates = get(enriched, "candidate_edges");
  bool beside = !candidates || (candidates->is_sequence() && candidates->as_list().empty());
  auto render_skims = [&] {
    skims_full = selvane::build_skims(data, beside ? nullptr : candidates, std::nullopt);
  };
  const size_t workers = beside ? std::min<size_t>(2, core::worker_count_or_one()) : 1;
  if (workers < 2) {
    render_skims();
    build_tables(data, root_arg);
  } else {
    core::parallel_for(2, 2, [&](size_t part) {
      if (part == 0) {
        render_skims();
      } else {
        build_tables(data, root_arg);
      }
    });
  }
}

void CodeIndex::build_tables(const Value& data, std::optional<std::string_view> root_arg) {
  const size_t workers = core::worker_count_or_one();
  const Value files = require(enriched, "files");
  const core::List& file_records = tables::list(files, "files");
  nodes = require(enriched, "symbols");
  if (!nodes.is_dict()) throw selvane::TypeError("symbols must be a map");
  // The call counts read only the artifact, the mention index and the nodes' search forms
  // only the nodes and the files: with threads to spare, each is made beside the steps before
  // the one that needs it, and that step takes it (and its failure, reported as that
  // step's).
  // Threads only for a map big enough to gain from them: each thread's allocator arena
  // counts against an address-space cap.
  const bool beside = workers > 1 && nodes.as_dict().size() >= kBesideMinNodes;
  std::future<selvane::CallCounts> edges_run;
  if (beside) {
    edges_run = std::async(std::launch::async, [&data] { return selvane::load_call_edges(data); });
  } else {
    edges = selvane::load_call_edges(data);
  }
  auto take_edges = [&] {
    if (edges_run.valid()) edges = edges_run.get();
  };
  try {
    third_party = require(enriched, "third_party");
    other_files = require(enriched, "other_files");
    if (root_arg) {
      source_root = core::paths::normalize(*root_arg);
    } else if (const Value* root = get(enriched, "root"); root && root->truthy()) {
      source_root = core::paths::normalize(text(*root, "root"));
    }
  } catch (...) {
    take_edges();
    throw;
  }
  // Each node's id and key hash on the workers (reading the nodes' metadata is the cost);
  // the position map is then filled in order.
  std::vector<const core::Dict::Item*> node_items;
  node_items.reserve(nodes.as_dict().size());
  for (const auto& item : nodes.as_dict()) node_items.push_back(&item);
  const size_t n_nodes = node_items.size();
  node_ids_.resize(n_nodes);
  node_meta_.resize(n_nodes);
  std::vector<uint32_t> node_hashes(n_nodes);
  core::parallel_for(
      n_nodes, beside ? workers : 1,
      [&](size_t i) {
        const auto& [key, meta] = *node_items[i];
        const Value* id = get(meta, "id");
        node_ids_[i] = id && id->is_str() && id->as_str() == key ? *id : Value(key);
        node_meta_[i] = meta;
        node_hashes[i] = TextMap::hash_of(node_ids_[i].as_str());
      },
      2048);
  node_pos_.reserve(n_nodes);
  for (size_t i = 0; i < n_nodes; ++i)
    node_pos_.emplace_hashed(node_ids_[i].as_str(), node_hashes[i], static_cast<uint32_t>(i));
  std::future<MentionIndex> mentions_run;
  std::future<void> search_run;
  if (beside) {
    mentions_run = std::async(std::launch::async, [this, &files] { return build_mentions(files); });
    search_run = std::async(std::launch::async, [this] { build_search_forms(); });
  }

  // Ids that name a node share the node's id text; others get one text each.
  Interner interned;
  auto intern = [&](std::string_view s) -> const Value& {
    const uint32_t* at = node_pos_.find(s);
    return at ? node_ids_[*at] : interned(s);
  };
  // The tables are filled in runs of independent steps, each run's steps side by side on
  // the worker pool. A run's steps follow one another in the one-thread order and none
  // reads what another of its run writes, so the tables, and the first failure reported
  // (the lowest step's), are those of the steps in order.
  auto side_by_side = [workers](std::initializer_list<std::function<void()>> steps) {
    const std::vector<std::function<void()>> run(steps);
    core::parallel_for(run.size(), std::min(workers, run.size()), [&](size_t i) { run[i](); });
  };

  take_edges();
  // The callers' table interns on its own: an id that names no node may then have two
  // texts, one per table.
  Interner interned_callers;
  side_by_side({[&] {
                  callees_of = Value::new_dict();
                  tables::RunAppender callees_under(callees_of);
                  edges.for_each([&](const std::string& caller, const std::string& callee,
                                     int64_t) { callees_under(caller).push_back(intern(callee)); });
                },
                [&] {
                  callers_of = Value::new_dict();
                  edges.for_each([&](const std::string& caller, const std::string& callee,
                                     int64_t) {
                    const uint32_t* at = node_pos_.find(caller);
                    list_at(callers_of, callee)
                        .push_back(at ? node_ids_[*at] : interned_callers(caller));
                  });
                },
                [&] {
                  imports_by_file = Value::new_dict();
                  for (const Value& f : file_records) {
                    const std::string& path = text(require(f, "path"), "path");
                    imports_by_file.as_dict().set(path, or_new_list(get(f, "imports")));
                  }
                },
                [&] {
                  // The keys are made and hashed on the workers, then filed in row order.
                  const core::List& rows = tables::list(require(enriched, "edges"), "edges");
                  struct Site {
                    StrPair key;
                    uint32_t hash = 0;
                    Value sites;
                  };
                  std::vector<Site> made(rows.size());
                  core::parallel_for(
                      rows.size(), beside ? workers : 1,
                      [&](size_t i) {
                        const Value& row = rows[i];
                        const std::string& caller = text(require(row, "caller"), "caller");
                        const std::string& callee = text(require(row, "callee"), "callee");
                        made[i].hash = OrderedMap<StrPair, Value>::key_hash(
                            StrPairView{caller, callee});
                        made[i].key = StrPair{caller, callee};
                        made[i].sites = or_new_list(get(row, "sites"));
                      },
                      1024);
                  for (Site& site : made)
                    edge_sites.emplace_made(std::move(site.key), site.hash) = std::move(site.sites);
                },
                [&] {
                  candidate_edges = require(enriched, "candidate_edges");
                  candidates_by_caller = Value::new_dict();
                  candidate_callers_of = Value::new_dict();
                  for (const Value& entry : tables::list(candidate_edges, "candidate_edges")) {
                    const Value& caller = require(entry, "caller");
                    list_at(candidates_by_caller, text(caller, "caller")).push_back(entry);
                    for (const Value& id : tables::list(require(entry, "candidates"), "candidates"))
                      list_at(candidate_callers_of, text(id, "candidate")).push_back(caller);
                  }

                  bases_of = Value::new_dict();
                  subclasses_of = Value::new_dict();
                  if (const Value* rows = get(enriched, "inheritance")) {
                    for (const Value& row : tables::list(*rows, "inheritance")) {
                      const Value& sub = require(row, "subclass");
                      const Value& base = require(row, "base");
                      list_at(bases_of, text(sub, "subclass")).push_back(base);
                      list_at(subclasses_of, text(base, "base")).push_back(sub);
                    }
                  }
                },
                [&] {
                  references = or_new_list(get(enriched, "references"));
                  referenced_by = Value::new_dict();
                  references_out = Value::new_dict();
                  tables::RunAppender holders_in(references_out);
                  for (const Value& row : tables::list(references, "references")) {
                    list_at(referenced_by, text(require(row, "symbol"), "symbol")).push_back(row);
                    holders_in(text(require(row, "scope"), "scope")).push_back(row);
                  }
                },
                [&] {
                  children_of = Value::new_dict();
                  tables::RunAppender children_under(children_of);
                  for (size_t i = 0; i < node_meta_.size(); ++i) {
                    const Value& group = require(node_meta_[i], "group");
                    if (!group.is_none())
                      children_under(text(group, "group")).push_back(node_ids_[i]);
                  }
                }});

  // The dispatch derivation writes only its own tables and the candidate lists, which
  // nothing beside it reads.
  side_by_side(
      {[&] { derive_dispatch(); },
       [&] {
         defs = or_new_dict(get(enriched, "defs"));
         flow = or_new_dict(get(enriched, "flow"));
         if (!defs.is_dict()) throw selvane::TypeError("defs must be a map");
         external_calls = or_new_dict(get(data, "external_calls"));
         if (!external_calls.is_dict()) throw selvane::TypeError("external_calls must be a map");

         // Each scope's rows are made on the workers, then filed in scope order; a scope
         // id that names no node is interned then.
         struct ScopeRows {
           const std::string* scope;
           const Value* entries;
           core::List rows;
           bool named = false;  // the rows' "in" holds the node's id already
         };
         std::vector<ScopeRows> per_scope;
         per_scope.reserve(external_calls.as_dict().size());
         for (const auto& [scope, entries] : external_calls.as_dict())
           per_scope.push_back(ScopeRows{&scope, &entries, {}});
         core::parallel_for(
             per_scope.size(), per_scope.size() >= kBesideMinNodes ? workers : 1,
             [&](size_t i) {
               ScopeRows& out = per_scope[i];
               Value in;  // the scope id, found once per scope with a row
               for (const Value& entry : tables::list(*out.entries, "external_calls entries")) {
                 const Value* kind = get(entry, "kind");
                 if (!kind || !kind->is_str() ||
                     (kind->as_str() != "unknown" && kind->as_str() != "unresolved"))
                   continue;
                 const Value& name = require(entry, "name");
                 if (out.rows.empty()) {
                   const uint32_t* at = node_pos_.find(*out.scope);
                   out.named = at != nullptr;
                   if (at) in = node_ids_[*at];
                 }
                 Value row = Value::new_dict();
                 core::Dict& d = row.as_dict();
                 d.reserve(5);
                 if (const Value* supposed = get(entry, "supposed")) {
                   d.set("supposed", *supposed);
                 } else {
                   d.set("supposed",
                         Value(core::text::replace(selvane::value_text(name), ".", "::")));
                 }
                 d.set("in", in);
                 const Value* line = get(entry, "line");
                 d.set("line", line ? *line : Value());
                 const Value* reason = get(entry, "reason");
                 d.set("reason", reason ? *reason : Value("unrecorded"));
                 if (const Value* candidates = get(entry, "candidates"))
                   d.set("candidates", *candidates);
                 out.rows.push_back(std::move(row));
               }
             },
             64);
         unlisted_calls = Value::new_dict();
         tables::RunAppender unlisted_under(unlisted_calls);
         for (ScopeRows& out : per_scope) {
           if (out.rows.empty()) continue;
           if (!out.named) {
             const Value& in = intern(*out.scope);
             for (Value& row : out.rows) *row.as_dict().find("in") = in;
           }
           core::List& filed = unlisted_under(tables::file_of(*out.scope));
           for (Value& row : out.rows) filed.push_back(std::move(row));
         }
       },
       [&] {
         // Reads the enriched map's defs itself: a defs that is no map is the step before's
         // failure.
         const Value* defs_v = get(enriched, "defs");
         if (defs_v && !defs_v->is_dict()) return;
         const Value scopes = or_new_dict(defs_v);
         const Value* unindexed_v = get(enriched, "unindexed");
         unindexed = unindexed_v && unindexed_v->truthy() ? *unindexed_v : Value::new_list();
         const Value* skipped_v = get(enriched, "skipped_dirs");
         skipped_dirs = skipped_v && skipped_v->truthy() ? *skipped_v : Value::new_list();

         module_defs = Value::new_dict();
         for (const auto& [scope, names] : scopes.as_dict()) {
           if (core::text::endswith(scope, kModuleSuffix))
             module_defs.as_dict().set(std::string_view(scope).substr(0, scope.rfind("::")), names);
         }

         build_bindings(scopes);
       },
       [&] {
         file_lines = Value::new_dict();
         file_language = Value::new_dict();
         for (const Value& f : file_records) {
           const std::string& path = text(require(f, "path"), "path");
           const Value* lines = get(f, "line_count");
           file_lines.as_dict().set(path, lines ? *lines : Value());
           const Value* language = get(f, "language");
           if (language && language->truthy()) file_language.as_dict().set(path, *language);
         }
       }});

  side_by_side({[&] { build_files_meta(file_records); }, [&] { build_module_ids(); },
                [&] { mentions_ = mentions_run.valid() ? mentions_run.get() : build_mentions(files); },
                [&] {
                  if (search_run.valid()) {
                    search_run.get();
                  } else {
                    build_search_forms();
                  }
                  build_binding_search_forms();
                }});
}

void BindingTable::set_hashed(Binding b, uint32_t hash) {
  bool inserted = false;
  uint32_t& at =
      pos_.emplace_hashed(b.id.as_str(), hash, static_cast<uint32_t>(items_.size()), &inserted);
  if (inserted) {
    items_.push_back(std::move(b));
  } else {
    items_[at] = std::move(b);
  }
}

void CodeIndex::build_bindings(const Value& scopes) {
  binding_names = Value::new_dict();
  // The ids, names and search keys are made per scope on the workers, and the name lists
  // grouped per hash partition of their keys; the tables are then filled in first-bound
  // order, so they are those of one pass.
  // Every reference a binding's values gain is taken here, on the thread that made them:
  // afterwards each is moved by one thread only, so no two threads touch one count.
  struct Bound {
    Binding item;
    Value listed;  // the id again, for its name's list
    std::string lower;
    size_t hash;       // of `lower`
    uint32_t id_hash;  // of the id, as the binding table takes it
  };
  struct Scope {
    const std::string* key;
    const Value* names;
    Value id;
    std::vector<Bound> bound;
    size_t first = 0;  // sequence number of its first binding
  };
  std::vector<Scope> all;
  all.reserve(scopes.as_dict().size());
  for (const auto& [scope, names] : scopes.as_dict()) {
    if (!names.is_dict()) throw selvane::TypeError("a defs entry must be a map");
    all.push_back(Scope{&scope, &names, Value(), {}});
  }
  const size_t workers = all.size() >= kBesideMinNodes ? core::worker_count_or_one() : 1;
  core::parallel_for(
      all.size(), workers,
      [&](size_t i) {
        Scope& sc = all[i];
        std::string_view prefix = *sc.key;
        if (core::text::endswith(prefix, kModuleSuffix))
          prefix.remove_suffix(kModuleSuffix.size());
        for (const auto& [name, seq] : sc.names->as_dict()) {
          std::string bid;
          bid.reserve(prefix.size() + 2 + name.size());
          bid.append(prefix).append("::").append(name);
          if (node_pos_.find(bid)) continue;
          if (sc.id.is_none()) sc.id = Value(*sc.key);
          std::string lower = core::text::lower(name);
          const size_t hash = std::hash<std::string_view>()(lower);
          const uint32_t id_hash = TextMap::hash_of(bid);
          Value id(std::move(bid));
          Value listed = id;
          sc.bound.push_back(Bound{Binding{std::move(id), sc.id, Value(name), seq},
                                   std::move(listed), std::move(lower), hash, id_hash});
        }
      },
      256);
  size_t total = 0;
  for (Scope& sc : all) {
    sc.first = total;
    total += sc.bound.size();
  }

  // The binding table on one thread, beside the name lists grouped per hash partition of
  // their keys.
  struct Group {
    size_t first;
    std::string* key;
    core::List ids;
  };
  const size_t parts = workers > 1 ? workers : 1;
  std::vector<std::vector<Group>> grouped(parts);
  core::parallel_for(parts + 1, workers > 1 ? parts + 1 : 1, [&](size_t task) {
    if (task == parts) {
      bindings.reserve(total);
      for (Scope& sc : all) {
        for (Bound& b : sc.bound) bindings.set_hashed(std::move(b.item), b.id_hash);
      }
      return;
    }
    std::unordered_map<std::string_view, size_t> at;
    std::vector<Group>& mine = grouped[task];
    for (Scope& sc : all) {
      for (size_t k = 0; k < sc.bound.size(); ++k) {
        Bound& b = sc.bound[k];
        if (b.hash % parts != task) continue;
        auto [it, fresh] = at.try_emplace(b.lower, mine.size());
        if (fresh) mine.push_back(Group{sc.first + k, &b.lower, {}});
        mine[it->second].ids.push_back(std::move(b.listed));
      }
    }
  });
  std::vector<Group*> order;
  for (auto& mine : grouped)
    for (Group& g : mine) order.push_back(&g);
  std::sort(order.begin(), order.end(),
            [](const Group* x, const Group* y) { return x->first < y->first; });
  core::Dict& names_out = binding_names.as_dict();
  names_out.reserve(order.size());
  for (Group* g : order) names_out.put(std::move(*g->key), Value::new_list(std::move(g->ids)));
}

void CodeIndex::build_files_meta(const core::List& files) {
  files_meta = Value::new_list();
  core::List& out = files_meta.as_list();
  out.reserve(files.size());
  for (const Value& f : files) {
    const Value& path = require(f, "path");
    const std::string& path_text = text(path, "path");
    Value summary = Value::new_dict();
    core::Dict& d = summary.as_dict();
    d.set("path", path);
    const Value* language = get(f, "language");
    d.set("language", language ? *language : Value());
    const Value* lines = get(f, "line_count");
    d.set("line_count", lines ? *lines : Value());
    if (const Value* doc = get(f, "docstring")) d.set("docstring", *doc);
    const core::List& top = list_under(children_of, path_text + std::string(kModuleSuffix));
    if (!top.empty()) {
      Value rows = Value::new_list();
      for (const Value& id : top) {
        const Value* kind = get(*node(id.as_str()), "symbolKind");
        rows.as_list().push_back(Value::new_dict({{"id", id},
                                                  {"symbolKind", kind ? *kind : Value()},
                                                  {"line_span", Value(span(id.as_str()))}}));
      }
      d.set("symbols", std::move(rows));
    }
    if (const Value* names = module_defs.as_dict().find(path_text); names && names->size() > 0) {
      std::vector<std::string_view> sorted;
      for (const auto& item : names->as_dict()) sorted.push_back(item.first);
      std::sort(sorted.begin(), sorted.end());
      Value constants = Value::new_list();
      for (std::string_view n : sorted) constants.as_list().push_back(Value(n));
      d.set("constants", std::move(constants));
    }
    out.push_back(std::move(summary));
  }
}

void CodeIndex::build_module_ids() {
  module_id_by_path = Value::new_dict();
  core::Dict& out = module_id_by_path.as_dict();
  OrderedMap<std::string, std::vector<uint32_t>> by_name;
  for (size_t i = 0; i < node_meta_.size(); ++i) {
    const Value& meta = node_meta_[i];
    const Value& category = require(meta, "UI_category");
    if (!category.is_str() || category.as_str() != "module") continue;
    const std::string& path = text(require(meta, "path"), "path");
    const Value& id = node_ids_[i];
    out.set(path, id);
    out.set(core::text::replace(path, "\\", "/"), id);
    out.set(core::text::replace(path, "/", "\\"), id);
    by_name[last_slash_component(path)].push_back(static_cast<uint32_t>(i));
  }
  for (const auto& [name, ids] : by_name) {
    if (ids.size() == 1 && !out.contains(name)) out.set(name, node_ids_[ids[0]]);
  }
}

void CodeIndex::build_search_forms() {
  const size_t n = node_ids_.size();
  // Three independent parts, side by side: the labels and their postings, the qualified
  // parts and theirs, the nodes by file.
  auto labels = [&] {
    for (size_t i = 0; i < n; ++i) {
      const Value* label = get(node_meta_[i], "label");
      if (label && label->is_str()) {
        labels_.add_lower(label->as_str());
      } else {
        labels_.add_lower(label && !label->is_none() ? selvane::value_text(*label) : "");
      }
    }
    // The blob is complete: views into it stay valid from here on.
    label_pos_.reserve(n, n);
    for (uint32_t i = 0; i < n; ++i) label_pos_.add(labels_.at(i), i);
  };
  auto quals = [&] {
    std::string bare;
    for (size_t i = 0; i < n; ++i) {
      const std::string& id = node_ids_[i].as_str();
      size_t at = id.find("::");
      std::string_view qual =
          at == std::string::npos ? std::string_view() : std::string_view(id).substr(at + 2);
      quals_.add_lower(qual);
      if (qual.find('#') == std::string_view::npos) {
        bare_quals_.add(quals_.at(i));
      } else {
        bare.clear();
        core::strip_uid_tags_to(bare, qual);
        bare_quals_.add_lower(bare);
      }
      if (std::any_of(qual.begin(), qual.end(), [](char c) { return c == '/' || c == '\\'; }))
        odd_quals_.push_back(static_cast<uint32_t>(i));
    }
    auto file_suffixes = [&](std::string_view q, uint32_t pos) {
      qual_pos_.add(q, pos);
      for (size_t dot = q.find('.'); dot != std::string_view::npos; dot = q.find('.', dot + 1))
        qual_pos_.add(q.substr(dot + 1), pos);
    };
    qual_pos_.reserve(n * 3, n * 5);
    for (uint32_t i = 0; i < n; ++i) {
      file_suffixes(quals_.at(i), i);
      if (bare_quals_.at(i) != quals_.at(i)) file_suffixes(bare_quals_.at(i), i);
    }
  };
  auto by_path = [&] {
    const std::string* last_path = nullptr;
    std::vector<uint32_t>* same_file = nullptr;
    for (size_t i = 0; i < n; ++i) {
      const Value& meta = node_meta_[i];
      const Value* category = get(meta, "UI_category");
      bool module = category && category->is_str() && category->as_str() == "module";
      const Value* path = get(meta, "path");
      if (!module && path && path->is_str()) {
        if (!last_path || *last_path != path->as_str()) {
          last_path = &path->as_str();
          same_file = &nodes_by_path_[path->as_str()];
        }
        same_file->push_back(static_cast<uint32_t>(i));
      }
    }
  };
  const size_t workers = n >= kBesideMinNodes ? std::min<size_t>(3, core::worker_count_or_one()) : 1;
  core::parallel_for(3, workers, [&](size_t part) {
    if (part == 0) {
      labels();
    } else if (part == 1) {
      quals();
    } else {
      by_path();
    }
  });
}

void CodeIndex::build_binding_search_forms() {
  for (const auto& [name, ids] : binding_names.as_dict()) {
    binding_keys_.add(name);
    binding_lists_.push_back(ids);
  }
}

const core::List& CodeIndex::list_under(const Value& table, std::string_view key) {
  static const Value kEmpty = Value::new_list();
  const Value* v = get(table, key);
  return v && v->is_sequence() ? v->as_list() : kEmpty.as_list();
}

std::vector<std::string> CodeIndex::observed_node_ids() const {
  std::vector<std::string> out;
  for (const std::string& id : observed_) out.push_back(id);
  return out;
}

}  // namespace murvik

#pragma once
// CodeIndex: the query layer over one map artifact.
//
// The constructor turns the artifact into the enriched map, the uncapped skims and the
// call counts (the IR primitives), then fills every lookup table below in one fixed order,
// the override and dispatch derivation in the middle and the mention index last but one.
// After that the index is read-only: queries only read the tables, and the one mutation is
// the observed-run stamp, which writes `observed` into node metadata (the enriched map's
// own maps) under an exclusive lock. An index is never patched; a changed project builds
// a new one.
//
// Sharing: records stay core::Values and the tables hold the artifact's and the enriched
// map's own row objects (reference rows, site lists, assignment lists), never copies. The
// candidate list is the enriched map's `candidate_edges` list itself, grown in place, so
// every reader of the enriched map sees the dispatch-derived candidates. The artifact is
// never written.
//
// Tables keyed by one text are Value dicts (id -> list of ids or rows), in the order their
// keys were first filled; the two keyed by an id pair and the bindings are native maps.
// Missing required keys throw selvane::KeyError naming the key, values of the wrong shape
// selvane::TypeError.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/value.h"
#include "murvik/index/text_index.h"
#include "selvane/enriched.h"
#include "strelka2/resolve/ordered_map.h"

namespace murvik {

using core::Value;
using strelka2::OrderedMap;
using strelka2::StrPair;
using strelka2::StrPairView;

struct SourceCaches;

// A datum the defs table binds that has no node of its own.
struct Binding {
  Value id;     // the binding id: the scope id without "::<module>", "::", the name
  Value scope;  // the scope id whose defs hold the name
  Value name;   // the bound name as written
  Value seq;    // that scope's assignment list of the name (the defs list itself)
};

// Bindings by id, in the order their ids were first bound; a rebound id keeps its place.
class BindingTable {
 public:
  void set_hashed(Binding b, uint32_t hash);  // hash: TextMap::hash_of(b.id)
  void reserve(size_t n) {
    items_.reserve(n);
    pos_.reserve(n);
  }
  const Binding* find(std::string_view id) const {
    const uint32_t* at = pos_.find(id);
    return at ? &items_[*at] : nullptr;
  }
  size_t size() const noexcept { return items_.size(); }
  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }

 private:
  std::vector<Binding> items_;
  TextMap pos_;  // views into the items' id texts
};

// Every text that names a node or a directory, and the ids it names: node positions, then
// directories numbered after the nodes.
struct MentionIndex {
  Postings ids;
  std::deque<std::string> texts;  // keys made here; the others view the index's own texts
  std::vector<Value> dir_ids;
};

struct QueryTables;
struct ModulePaths;
struct LiveInputs;

inline constexpr size_t DISPATCH_HUB_MAX = 25;
inline constexpr size_t AMBIGUITY_MAX = 20;
inline constexpr size_t SEARCH_MAX = 30;

// Called with an index's enriched map as soon as it exists, while the rest is built; the
// map is complete then but for the dispatch-derived candidates.
using EnrichedHook = std::function<void(const Value& enriched)>;

class CodeIndex {
 public:
  // `data` is the artifact; `source_root` nullopt for none, else any path text (taken as
  // pathlib takes it: "" is "."). Throws selvane::KeyError / selvane::TypeError.
  explicit CodeIndex(Value data, std::optional<std::string_view> source_root = std::nullopt,
                     const EnrichedHook& on_enriched = {});
  CodeIndex(const CodeIndex&) = delete;
  CodeIndex& operator=(const CodeIndex&) = delete;

  // ---- tables, in construction order ----------------------------------------------
  Value enriched;             // parse(data); its candidate_edges is ours
  Value raw;                  // data itself
  Value skims_full;           // scope id -> skim text, uncapped
  Value nodes;                // enriched["symbols"]: node id -> node metadata
  selvane::CallCounts edges;  // (caller, callee) -> call count
  Value third_party, other_files;
  std::optional<std::string> source_root;
  Value imports_by_file;                  // file path -> import records
  Value callers_of, callees_of;           // id -> ids (proven edges)
  OrderedMap<StrPair, Value> edge_sites;  // (caller, callee) -> sites list
  Value candidate_edges;                  // the enriched map's list itself
  Value candidates_by_caller;             // caller id -> candidate edges
  Value candidate_callers_of;             // candidate id -> caller ids
  Value bases_of, subclasses_of;          // class id -> class ids
  Value references;                       // reference rows
  Value referenced_by, references_out;    // symbol / scope id -> reference rows
  Value children_of;                      // parent id -> child node ids
  Value overridden_by;                    // base method id -> override ids
  Value dispatch_bases_of;                // override id -> base method ids
  strelka2::OrderedSet<std::string> dispatch_hubs;
  Value dispatch_callers_of;  // override id -> caller ids
  Value dispatch_callees_of;  // caller id -> override ids
  Value defs, flow, external_calls;
  Value unlisted_calls;  // file path -> unlisted-call rows
  Value unindexed, skipped_dirs;
  Value module_defs;      // file path -> (name -> assignments)
  BindingTable bindings;  // binding id -> binding
  Value binding_names;    // lower-cased name -> binding ids
  Value file_lines, file_language;
  Value files_meta;         // file summaries
  Value module_id_by_path;  // path text -> module node id
  // What the session's live re-analysis built `raw` from; null for an index over an
  // artifact from elsewhere. Set before the index is shared, read-only after.
  std::shared_ptr<const LiveInputs> live_inputs;
  // The mention index as a map text -> ids, made on each call (for hosts).
  Value mention_index() const { return mention_table(mentions_); }
  std::vector<std::string> observed_node_ids() const;

  // ---- construction and name resolution ------------------------------------------
  // The line span text of a node ("12-40", "1-5502", "7-"). KeyError when not a node.
  std::string span(std::string_view node_id) const;
  // The brief of a node. KeyError when not a node.
  Value brief(std::string_view node_id) const;
  // Node ids for the text by the first matching rule of the ladder, in nodes order.
  std::vector<std::string> resolve(std::string_view name_or_id) const;
  // The innermost node holding the line of "path:line", the module node when none does.
  std::optional<std::string> resolve_line_locator(std::string_view text) const;
  // None (no match), the one id's brief, or {"ambiguous": the first 20 briefs}. Without
  // `module_paths` the ladder stops before its last rung, for a query that has a fallback
  // of its own to try first.
  Value resolve_one(std::string_view name_or_id, bool module_paths = true) const;
  // True when `result` of resolve_one is an ambiguity map (a query hands it back whole).
  static bool is_ambiguous(const Value& result);

  // ---- bindings --------------------------------------------------------------------
  Value binding_card(std::string_view bid) const;
  Value binding_brief(std::string_view bid) const;
  std::vector<std::string> resolve_binding(std::string_view name_or_id) const;

  // ---- answer links, observed runs, search -----------------------------------------
  MentionIndex build_mentions(const Value& files) const;
  Value mention_table(const MentionIndex& m) const;
  std::string linkify(std::string_view answer_html) const;
  // `merged`: the tracer's {collapsed: [{callee}], dynamic: [{callee}]}. Clears the last
  // run's stamps, then stamps. TypeError / KeyError for a malformed argument; stamps made
  // before the failure stay recorded. `touched` receives every id cleared or stamped.
  void apply_observed(const Value& merged, std::vector<std::string>* touched = nullptr);
  // A list of texts gives a dict name -> rows; a text gives the rows. TypeError otherwise.
  Value search_symbols(const Value& query) const;
  Value search_one(std::string_view q) const;
  // The web anchor index and the raw file list the file queries fill on first use
  // (source_caches.h); the one state an index gains after construction besides stamps.
  SourceCaches& source_caches() const;

  // Readers that run while another thread may stamp take this lock shared.
  std::shared_mutex& stamp_lock() const { return stamp_mutex_; }

  // Position of each node in `nodes` order: its id and metadata.
  size_t node_count() const { return node_ids_.size(); }
  const Value& node_id_at(size_t i) const { return node_ids_[i]; }
  const Value& node_at(size_t i) const { return node_meta_[i]; }
  // Position of a node in `nodes` order, or nullptr.
  const uint32_t* node_position(std::string_view id) const { return node_pos_.find(id); }
  // Metadata of a node, or nullptr.
  const Value* node(std::string_view id) const { return nodes.as_dict().find(id); }
  // The list under `key` of a table of lists, or an empty list.
  static const core::List& list_under(const Value& table, std::string_view key);
  // Lookups the queries derive from these tables, made once on first use (query_tables.h).
  const QueryTables& query_tables() const;

 private:
  void build_tables(const Value& data, std::optional<std::string_view> root_arg);
  void derive_dispatch();
  void build_bindings(const Value& scopes);  // the defs map
  void build_files_meta(const core::List& files);
  void build_module_ids();
  void build_search_forms();          // of the nodes
  void build_binding_search_forms();  // of the bindings, once they are built
  // The ladder's hits; the in-order rules stop after `limit` (the callers that cut).
  std::vector<uint32_t> resolve_positions(std::string_view text, size_t limit = SIZE_MAX,
                                          bool module_paths = true) const;
  std::vector<uint32_t> id_shaped(std::string_view text) const;
  // The last rung: a dotted name through the tree's Python modules (module_paths.h).
  std::vector<uint32_t> module_path_hits(std::string_view text) const;
  Value briefs_of(const std::vector<uint32_t>& positions, size_t cap) const;

  std::vector<Value> node_ids_, node_meta_;
  mutable std::once_flag source_caches_once_;
  mutable std::shared_ptr<SourceCaches> source_caches_;
  TextMap node_pos_;  // node id (views into node_ids_' texts) -> position
  // Per node position: the lower-cased label and qualified part (as stored and tag-free);
  // labels by text, and qualified parts by every suffix that follows a "." and whole.
  TextBlob labels_, quals_, bare_quals_;
  Postings label_pos_, qual_pos_;
  std::vector<uint32_t> odd_quals_;  // qualified parts holding a path separator
  // The keys of binding_names, packed, and their lists.
  TextBlob binding_keys_;
  std::vector<Value> binding_lists_;
  OrderedMap<std::string, std::vector<uint32_t>> nodes_by_path_;  // non-module nodes
  MentionIndex mentions_;
  strelka2::OrderedSet<std::string> observed_;
  mutable std::shared_mutex stamp_mutex_;
  mutable std::once_flag query_tables_once_;
  mutable std::shared_ptr<const QueryTables> query_tables_;
  mutable std::once_flag module_paths_once_;
  mutable std::shared_ptr<const ModulePaths> module_paths_;
};

// The model's anchors rewritten: web links open in a new tab, other links become their
// inner HTML. Whatever quotes the href has.
std::string defuse_anchors(std::string_view html);
// The host-dialect pattern of the anchors defuse_anchors rewrites (ignore case, dot-all).
extern const std::string_view ANCHOR_PATTERN;

}  // namespace murvik

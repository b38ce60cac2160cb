#pragma once
// The incremental update of the map: from the caller's pristine per-file records and a
// state kept between calls, re-resolve only the files a change can affect and reassemble
// the artifact core, equal as JSON text to what the batch driver builds for the same
// records. A cold start is the same call on a fresh state with every file changed.
//
// The state is native: its per-file entries hold tuple-keyed maps and sets that have no
// JSON form. The caller persists it field by field.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/value.h"
#include "strelka2/driver/coupling_meta.h"
#include "strelka2/driver/incremental_tables.h"
#include "strelka2/resolve/call_edges.h"
#include "strelka2/resolve/class_ancestry.h"
#include "strelka2/resolve/ctor_locals.h"
#include "strelka2/resolve/import_resolution.h"
#include "strelka2/resolve/references.h"

namespace strelka2 {

// The languages whose files are re-resolved together whenever one of them changes: their
// resolution couples files by more than names (C and C++ out-of-line members, Ruby classes
// reopened across files, Rust impls written away from their type).
inline constexpr std::array<std::string_view, 4> COHORT_LANGS = {"rust", "c", "cpp", "ruby"};

// One file's share of the resolved tables.
struct Fragment {
  EdgeFragment edges;                              // (caller id, callee id) -> sites
  ReferenceFragment refs;                          // (scope, symbol, kind) -> lines
  core::Value external = core::Value::new_dict();  // scope id -> external-call entries
  core::Value defs = core::Value::new_dict();      // scope id -> name -> assignments
  core::Value flow = core::Value::new_dict();      // scope id -> flow lines
  // The artifact rows of `edges`, in its order; built once, when first needed.
  core::Value edge_rows;
  // The artifact rows of `refs` alone (sorted, one per key) and each row's (scope, symbol,
  // kind), views into the rows; built once, when first needed.
  core::Value ref_rows;
  std::vector<std::array<std::string_view, 3>> ref_keys;
  // The calls of `external` through each library root, per root and scope file, in order
  // of first sight; built once, when first needed.
  struct RootCalls {
    std::string root;
    std::string path;
    int64_t calls = 0;
  };
  std::optional<std::vector<RootCalls>> root_calls;
};

// For each import record, in order, the paths it resolved to.
using ImportSig = std::vector<std::vector<std::string>>;

// One file's own raw inputs of class ancestry.
struct RawAncestry {
  IdSet class_ids;
  RawExtendsMap raw;
};

template <class T>
using ByCacheKey = std::unordered_map<std::string, T, TextHash, std::equal_to<>>;

// Hashes of what every file gives a merged table (the pairs of its edge rows, the scopes
// of its external calls), counted, with the value each file was counted with. While no
// hash is counted twice no two files give one entry, and the merged table is the files'
// parts one after another. Derived and self-checking: a file whose value is not the one
// counted is counted again. A copy starts empty.
class HashCounts {
 public:
  HashCounts() = default;
  HashCounts(const HashCounts&) {}
  HashCounts& operator=(const HashCounts&) {
    *this = HashCounts();
    return *this;
  }
  HashCounts(HashCounts&&) noexcept = default;
  HashCounts& operator=(HashCounts&&) noexcept = default;

  struct Counted {
    core::Value value;
    uint64_t step = 0;  // the last step that met the file
  };
  std::unordered_map<uint64_t, uint32_t> count;
  ByCacheKey<Counted> counted;
  size_t repeated = 0;  // hashes counted more than once
  uint64_t step = 0;
};

// A merged table of the last step (scope -> what one file gives it) over the files it
// was merged from. Derived; a copy starts empty.
class MergedScopes {
 public:
  MergedScopes() = default;
  MergedScopes(const MergedScopes&) {}
  MergedScopes& operator=(const MergedScopes&) {
    *this = MergedScopes();
    return *this;
  }
  MergedScopes(MergedScopes&&) noexcept = default;
  MergedScopes& operator=(MergedScopes&&) noexcept = default;

  HashCounts scopes;               // the scope hashes of every file's part
  std::vector<std::string> order;  // the cache keys of `merged`, in walk order
  core::Value merged;
};

// Every file's constructor-typed locals merged in walk order, as the last step merged
// them. Derived; a copy starts empty.
class MergedInstances {
 public:
  MergedInstances() = default;
  MergedInstances(const MergedInstances&) {}
  MergedInstances& operator=(const MergedInstances&) {
    *this = MergedInstances();
    return *this;
  }
  MergedInstances(MergedInstances&&) noexcept = default;
  MergedInstances& operator=(MergedInstances&&) noexcept = default;

  std::vector<std::string> order;  // the cache keys merged; empty: nothing kept
  InstanceOf merged;
};

// The import path tables of the last step, with the paths they were built over: they
// depend on nothing else. Derived; a copy starts empty.
class PathMapsCache {
 public:
  PathMapsCache() = default;
  PathMapsCache(const PathMapsCache&) {}
  PathMapsCache& operator=(const PathMapsCache&) {
    *this = PathMapsCache();
    return *this;
  }
  PathMapsCache(PathMapsCache&&) noexcept = default;
  PathMapsCache& operator=(PathMapsCache&&) noexcept = default;

  std::vector<std::string> paths;
  std::unique_ptr<ImportPathMaps> maps;
};

// Every file's raw ancestry merged in walk order, and the local classes found over it
// with the name tables of the same step. Derived; a copy starts empty.
struct MergedAncestry {
  std::vector<std::string> order;  // the cache keys merged, in walk order
  IdSet class_ids;
  RawExtendsMap raw;
  std::optional<LocalClasses> local;
  // The last step's settled ancestry (its bases are the state's), and what of each file's
  // module-level names a base may be resolved through (module_alias_digest).
  std::optional<LinkSet> links;
  core::Value inheritance;
  ByCacheKey<std::string> alias_digests;
};

class AncestryCache {
 public:
  AncestryCache() = default;
  AncestryCache(const AncestryCache&) {}
  AncestryCache& operator=(const AncestryCache&) {
    merged.reset();
    return *this;
  }
  AncestryCache(AncestryCache&&) noexcept = default;
  AncestryCache& operator=(AncestryCache&&) noexcept = default;

  std::unique_ptr<MergedAncestry> merged;
};

// Every per-file map is keyed by the caller's cache key (the file's absolute path).
struct IncrementalState {
  ByCacheKey<CouplingMeta> meta;
  ByCacheKey<Fragment> frag;
  ByCacheKey<core::Value> post;  // the finished record, as the artifact's `files` holds it
  ByCacheKey<ImportSig> import_sig;
  ByCacheKey<RawAncestry> ancestry_raw;
  ByCacheKey<InstanceOf> instance_frag;
  // The resolved ancestry of the last apply, link partners included; none before it.
  std::optional<ClassBases> class_bases_prev;
  // Keys the caller keeps in the state for itself (its stat keys); never read here.
  core::Value extra = core::Value::new_dict();
  // Derived from the records alone and rebuilt when missing; not part of what a caller
  // persists.
  TablesCache tables_cache;
  HashCounts edge_counts;
  HashCounts ref_counts;
  MergedScopes external;
  MergedScopes defs;
  MergedScopes flow;
  PathMapsCache path_maps;
  AncestryCache ancestry_merged;
  MergedInstances instances;
};

inline IncrementalState incremental_state() { return IncrementalState(); }

// What one apply did, for callers that mirror the pristine records elsewhere.
struct ApplyReport {
  std::vector<std::string> imports_resolved;  // keys whose import records were rewritten
  TextSet affected;                           // keys whose fragments were recomputed
  TextSet delta;                              // bare names whose meaning changed
};

// One step. `pristine_by_path` maps every key of `ordered_paths` (the indexed files, walk
// order) to its pristine record; `changed` holds the keys whose record is new or differs
// from the one the state last saw (every key the state has no meta for), `deleted` the
// keys indexed before and not now. The import records of some pristine records are
// re-resolved in place; nothing else of them changes. `state` is updated in place, and
// after a failure (RecordError for a missing record or entry, or a malformed record) it
// must be discarded. The result holds the ten core keys, `root` being `root_str`. It
// shares its records, rows and lists with the state and with earlier results, which is
// what keeps an update cheap: treat it as read-only (copy what you would change). The
// per-file steps run on `workers` threads; the result is the same for any number.
core::Value incremental_apply(IncrementalState& state,
                              const std::vector<std::string>& ordered_paths,
                              const core::Dict& pristine_by_path, const TextSet& changed,
                              const TextSet& deleted, std::string_view root_str,
                              ApplyReport* report = nullptr, size_t workers = 1);

}  // namespace strelka2

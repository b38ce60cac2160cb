/*
 * Turns a ParseCache into one JSON-like value and back, and stores it sealed in the state
 * directory. Saving packs, seals, checks the directory and then replaces the file; loading goes
 * the other way and ends in a whole cache or a null pointer, not a partial one. Each pack function
 * has an unpack function that must agree with it on key names, row lengths and item order, so
 * change them in pairs. The path, write and seal helpers also serve the orientation cache.
 */
#include "murvik/reanalysis/persist.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <optional>
#include <vector>

#include "cipher/container.h"
#include "cipher/key.h"
#include "core/fs.h"
#include "core/workers.h"

namespace murvik {

using core::Value;

namespace {

// ---- packing ---------------------------------------------------------------------

template <class Map>
std::vector<const std::string*> sorted_keys(const Map& map) {
  // The pointers lead into `map`, so it must stay unchanged while the result is in use.
  std::vector<const std::string*> keys;
  keys.reserve(map.size());
  for (const auto& [k, _] : map) keys.push_back(&k);
  // Compares the texts, not the pointers, whose order would vary from run to run.
  std::sort(keys.begin(), keys.end(), [](auto* a, auto* b) { return *a < *b; });
  return keys;
}

// A native per-file map as a JSON map in key order (the native maps keep none); the
// entries are packed side by side, each from its own native entry only.
template <class T, class F>
Value by_key(const strelka2::ByCacheKey<T>& map, F&& pack) {
  const std::vector<const std::string*> keys = sorted_keys(map);
  // One slot per key, made beforehand: each task writes only its own slot, so the tasks need no
  // lock and the result does not depend on which finishes first.
  std::vector<Value> packed(keys.size());
  core::parallel_for(
      keys.size(), core::worker_count_or_one(),
      [&](size_t k) { packed[k] = pack(map.find(*keys[k])->second); }, 32);
  core::Dict out;
  out.reserve(keys.size());
  // Filled by one thread, in sorted order, because the order of insertion is the order of the
  // packed map.
  for (size_t k = 0; k < keys.size(); ++k) out.set(*keys[k], std::move(packed[k]));
  return Value::new_dict(std::move(out));
}

Value text_list(const std::vector<std::string>& items) {
  core::List out;
  out.reserve(items.size());
  for (const std::string& s : items) out.emplace_back(s);
  return Value::new_list(std::move(out));
}

template <class Set>
Value sorted_text_list(const Set& set) {
  // Sorted so that equal sets pack to equal lists, whatever order the set yields.
  std::vector<std::string> items(set.begin(), set.end());
  std::sort(items.begin(), items.end());
  return text_list(items);
}

Value pack_meta(const strelka2::CouplingMeta& m) {
  return Value::new_dict({{"def_names", sorted_text_list(m.def_names)},
                          {"member_names", sorted_text_list(m.member_names)},
                          {"referenced", sorted_text_list(m.referenced)},
                          {"language", Value(m.language)},
                          {"import_surface", Value(m.import_surface)}});
}

Value pack_fragment(const strelka2::Fragment& f) {
  // Edges become rows of three (the key's two texts, then the value) and references rows of four
  // (scope, symbol, kind, lines). unpack_fragment reads them by position and refuses any other
  // length.
  core::List edges, refs;
  edges.reserve(f.edges.size());
  for (const auto& e : f.edges)
    edges.push_back(Value::new_list({Value(e.key.first), Value(e.key.second), e.value}));
  refs.reserve(f.refs.size());
  for (const strelka2::ReferenceEntry& r : f.refs) {
    core::List lines(r.lines.begin(), r.lines.end());
    refs.push_back(Value::new_list({Value(r.key.scope), Value(r.key.symbol), Value(r.key.kind),
                                    Value::new_list(std::move(lines))}));
  }
  return Value::new_dict({{"edges", Value::new_list(std::move(edges))},
                          {"refs", Value::new_list(std::move(refs))},
                          {"external", f.external},
                          {"defs", f.defs},
                          {"flow", f.flow}});
}

Value pack_import_sig(const strelka2::ImportSig& sig) {
  // The outer list keeps its order and its empty entries, since a position in it may matter:
  // {{"b.py"}, {}} packs to [["b.py"], []].
  core::List out;
  out.reserve(sig.size());
  for (const std::vector<std::string>& targets : sig) out.push_back(text_list(targets));
  return Value::new_list(std::move(out));
}

Value pack_ancestry(const strelka2::RawAncestry& a) {
  // The class ids are sorted, while `raw` keeps the order it has; the two go into a pair that
  // unpack_ancestry reads by position.
  std::vector<std::string> ids;
  for (const std::string& id : a.class_ids) ids.push_back(id);
  std::sort(ids.begin(), ids.end());
  core::Dict raw;
  for (const auto& e : a.raw)
    raw.set(e.key, Value::new_list({Value(e.value.file_path), text_list(e.value.names)}));
  return Value::new_list({text_list(ids), Value::new_dict(std::move(raw))});
}

Value pack_instances(const strelka2::InstanceOf& frag) {
  core::Dict out;
  for (const auto& scope : frag) {
    core::Dict vars;
    for (const auto& var : scope.value) {
      // An interval with no end gets `end_line` None instead of losing the key, because
      // unpack_instances requires the key and reads None as no end.
      core::List intervals;
      for (const strelka2::TypedInterval& iv : var.value)
        intervals.push_back(
            Value::new_dict({{"type", Value(iv.type)},
                             {"start_line", Value(iv.start_line)},
                             {"end_line", iv.end_line ? Value(*iv.end_line) : Value()}}));
      vars.set(var.key, Value::new_list(std::move(intervals)));
    }
    out.set(scope.key, Value::new_dict(std::move(vars)));
  }
  return Value::new_dict(std::move(out));
}

// Stat keys as two-item lists.
Value pack_stat_map(const core::Dict& sig) {
  // The tuples become lists here and unpack_stat_map turns them back. An entry that is not a
  // sequence is passed on as it is.
  core::Dict out;
  out.reserve(sig.size());
  for (const auto& [k, v] : sig)
    out.set(k, v.is_sequence() ? Value::new_list(core::List(v.as_list())) : v);
  return Value::new_dict(std::move(out));
}

Value pack_state(const strelka2::IncrementalState* s) {
  // With no state the same eight keys are written with empty maps, because unpack_state requires
  // each of them. Such a cache loads with an empty state rather than with none.
  if (!s) {
    core::Dict empty;
    for (const char* k : {"meta", "frag", "post", "import_sig", "ancestry_raw", "instance_frag",
                          "class_bases_prev", "sig2"})
      empty.set(k, Value::new_dict());
    return Value::new_dict(std::move(empty));
  }
  // An unset `class_bases_prev` and an empty one both pack to an empty map; unpack_state reads
  // that as unset.
  core::Dict bases;
  if (s->class_bases_prev)
    for (const auto& e : *s->class_bases_prev) bases.set(e.key, text_list(e.value));
  const Value* sig2 = s->extra.get("sig2");
  return Value::new_dict(
      {{"meta", by_key(s->meta, pack_meta)},
       {"frag", by_key(s->frag, pack_fragment)},
       {"post", by_key(s->post, [](const Value& v) { return v; })},
       {"import_sig", by_key(s->import_sig, pack_import_sig)},
       {"ancestry_raw", by_key(s->ancestry_raw, pack_ancestry)},
       {"instance_frag", by_key(s->instance_frag, pack_instances)},
       {"class_bases_prev", Value::new_dict(std::move(bases))},
       {"sig2", sig2 && sig2->is_dict() ? pack_stat_map(sig2->as_dict()) : Value::new_dict()}});
}

// ---- unpacking: every rule that fails throws Doubt, which makes the load a miss --------

struct Doubt {};

// Null stands for a missing key here and in list_of, so both cases end in the same Doubt. The
// returned reference is valid only as long as the value it came from.
const core::Dict& map_of(const Value* v) {
  if (!v || !v->is_dict()) throw Doubt();
  return v->as_dict();
}
const core::List& list_of(const Value* v) {
  if (!v || !v->is_sequence()) throw Doubt();
  return v->as_list();
}
// Rows are read by index afterwards, so the exact length is checked first: a row of two where
// three are due throws instead of being read past its end.
const core::List& row_of(const Value& v, size_t n) {
  const core::List& row = list_of(&v);
  if (row.size() != n) throw Doubt();
  return row;
}
const std::string& text_of(const Value& v) {
  if (!v.is_str()) throw Doubt();
  return v.as_str();
}
int64_t int_of(const Value& v) {
  if (!v.is_int()) throw Doubt();
  return v.as_int();
}
std::vector<std::string> texts_of(const Value& v) {
  std::vector<std::string> out;
  for (const Value& item : list_of(&v)) out.push_back(text_of(item));
  return out;
}
// For required keys only; optional ones are looked up with find, as unpack_meta does.
const Value& field(const core::Dict& d, std::string_view key) {
  const Value* v = d.find(key);
  if (!v) throw Doubt();
  return *v;
}

strelka2::CouplingMeta unpack_meta(const Value& v) {
  const core::Dict& d = map_of(&v);
  strelka2::CouplingMeta m;
  // Each pair couples a key with the set it fills. All three keys are required, unlike the two
  // below.
  for (auto [key, into] :
       {std::pair{"def_names", &m.def_names}, std::pair{"member_names", &m.member_names},
        std::pair{"referenced", &m.referenced}})
    for (std::string& s : texts_of(field(d, key))) into->insert(std::move(s));
  // The key may be absent, but a value that is not text is still a Doubt.
  if (const Value* lang = d.find("language")) m.language = text_of(*lang);
  // Absent from caches saved before it was kept: empty, so the update compares only
  // where the imports lead.
  if (const Value* surface = d.find("import_surface")) m.import_surface = text_of(*surface);
  return m;
}

strelka2::Fragment unpack_fragment(const Value& v) {
  const core::Dict& d = map_of(&v);
  strelka2::Fragment f;
  for (const Value& row : list_of(&field(d, "edges"))) {
    const core::List& r = row_of(row, 3);
    // Called for its check alone: the edge's value must be a sequence, though it is kept as
    // loaded.
    list_of(&r[2]);
    f.edges.set(strelka2::StrPairView{text_of(r[0]), text_of(r[1])}, r[2]);
  }
  for (const Value& row : list_of(&field(d, "refs"))) {
    const core::List& r = row_of(row, 4);
    strelka2::ReferenceEntry e{{text_of(r[0]), text_of(r[1]), text_of(r[2])}, {}};
    for (const Value& line : list_of(&r[3])) e.lines.push_back(int_of(line));
    f.refs.push_back(std::move(e));
  }
  f.external = field(d, "external");
  f.defs = field(d, "defs");
  f.flow = field(d, "flow");
  // Checked after the assignment, which does no harm: `f` is local, so a throw discards it.
  map_of(&f.external);
  map_of(&f.defs);
  map_of(&f.flow);
  return f;
}

strelka2::ImportSig unpack_import_sig(const Value& v) {
  strelka2::ImportSig out;
  for (const Value& targets : list_of(&v)) out.push_back(texts_of(targets));
  return out;
}

strelka2::RawAncestry unpack_ancestry(const Value& v) {
  const core::List& pair = row_of(v, 2);
  strelka2::RawAncestry a;
  for (const Value& id : list_of(&pair[0])) a.class_ids.add(text_of(id));
  for (const auto& [cid, entry] : map_of(&pair[1])) {
    const core::List& inner = row_of(entry, 2);
    a.raw.set(cid, strelka2::RawExtends{text_of(inner[0]), texts_of(inner[1])});
  }
  return a;
}

strelka2::InstanceOf unpack_instances(const Value& v) {
  strelka2::InstanceOf out;
  for (const auto& [scope, vars] : map_of(&v)) {
    // Made before the variables are read, so a scope without any keeps its empty entry over a save
    // and a load.
    strelka2::VarIntervals& into = out[scope];
    for (const auto& [name, intervals] : map_of(&vars)) {
      std::vector<strelka2::TypedInterval>& list = into[name];
      for (const Value& iv : list_of(&intervals)) {
        const core::Dict& d = map_of(&iv);
        strelka2::TypedInterval t{text_of(field(d, "type")), int_of(field(d, "start_line")), {}};
        // The key must be there, but None is allowed and leaves `end_line` unset.
        const Value& end = field(d, "end_line");
        if (!end.is_none()) t.end_line = int_of(end);
        list.push_back(std::move(t));
      }
    }
  }
  return out;
}

// The per-file entries are unpacked side by side (each reads only its own record), then
// gathered in the map's order; a doubt anywhere is the doubt of the whole.
template <class T, class F>
strelka2::ByCacheKey<T> per_key(const Value& v, F&& unpack) {
  const core::Dict& d = map_of(&v);
  std::vector<const core::Dict::Item*> items;
  items.reserve(d.size());
  for (const core::Dict::Item& item : d) items.push_back(&item);
  // Optionals let each task build its entry in its own slot, with no empty T needed first. Once
  // the loop has ended without a throw each slot is filled, so the dereference below holds.
  std::vector<std::optional<T>> unpacked(items.size());
  core::parallel_for(
      items.size(), core::worker_count_or_one(),
      [&](size_t k) { unpacked[k].emplace(unpack(items[k]->second)); }, 32);
  strelka2::ByCacheKey<T> out;
  out.reserve(items.size());
  for (size_t k = 0; k < items.size(); ++k) out.emplace(items[k]->first, std::move(*unpacked[k]));
  return out;
}

// Any sequence is accepted as a stat key, whatever its length or items. stat_key_equals looks at
// those later, so a key like [1] costs one file a new parse, not the whole cache.
Value unpack_stat_map(const Value& v) {
  core::Dict out;
  const core::Dict& d = map_of(&v);
  out.reserve(d.size());
  for (const auto& [k, key] : d) out.set(k, Value::new_tuple(core::List(list_of(&key))));
  return Value::new_dict(std::move(out));
}

strelka2::IncrementalState unpack_state(const Value& v) {
  const core::Dict& d = map_of(&v);
  strelka2::IncrementalState s;
  s.meta = per_key<strelka2::CouplingMeta>(field(d, "meta"), unpack_meta);
  s.frag = per_key<strelka2::Fragment>(field(d, "frag"), unpack_fragment);
  // These entries have no native form: each is checked to be a map and then kept as loaded.
  s.post = per_key<Value>(field(d, "post"), [](const Value& r) {
    map_of(&r);
    return r;
  });
  s.import_sig = per_key<strelka2::ImportSig>(field(d, "import_sig"), unpack_import_sig);
  s.ancestry_raw = per_key<strelka2::RawAncestry>(field(d, "ancestry_raw"), unpack_ancestry);
  s.instance_frag = per_key<strelka2::InstanceOf>(field(d, "instance_frag"), unpack_instances);
  const core::Dict& bases = map_of(&field(d, "class_bases_prev"));
  // Left unset when the map is empty, the counterpart of what pack_state writes.
  if (!bases.empty()) {
    strelka2::ClassBases cb;
    for (const auto& [cid, ids] : bases) cb.set(cid, texts_of(ids));
    s.class_bases_prev = std::move(cb);
  }
  // Stored in `extra` under the name state_sig2 looks up, and always as a map, even when empty.
  s.extra.as_dict().set("sig2", unpack_stat_map(field(d, "sig2")));
  return s;
}

// Records and rows are taken as they are, but each must be a map for the walk and the
// passes to read it.
core::Dict maps_by_key(const Value& v) {
  core::Dict out;
  for (const auto& [k, item] : map_of(&v)) {
    map_of(&item);
    out.set(k, item);
  }
  return out;
}

// What the native cache did not take of a loaded value is millions of small objects: the
// per-file entries are let go side by side. Only containers held here alone are emptied so.
void release_side_by_side(Value packed) {
  // Pointers to the values to let go, gathered by one thread. The maps they lie in are not changed
  // until all tasks are done, so the pointers stay valid.
  std::vector<Value*> entries;
  auto held_alone = [](const Value& v) { return v.is_dict() && v.use_count() == 1; };
  if (held_alone(packed)) {
    for (auto& member : packed.as_dict()) {
      if (!held_alone(member.second)) continue;
      for (auto& inner : member.second.as_dict()) {
        // A record the cache took has a second holder, so only this handle is dropped. A map under
        // `v2state`, such as `meta`, is normally held here alone, so its per-file entries are
        // released one by one.
        if (!held_alone(inner.second)) {
          entries.push_back(&inner.second);
          continue;
        }
        for (auto& entry : inner.second.as_dict()) entries.push_back(&entry.second);
      }
    }
  }
  core::parallel_for(
      entries.size(), core::worker_count_or_one(), [&](size_t k) { *entries[k] = Value(); }, 64);
}

}  // namespace

// An absolute `b` or an empty `a` gives `b` alone. "/p" and ".tolvar" give "/p/.tolvar", and so do
// "/p/" and ".tolvar", as a slash is added only when `a` lacks one.
std::string os_path_join(std::string_view a, std::string_view b) {
  if (b.starts_with('/') || a.empty()) return std::string(b);
  std::string out(a);
  if (!out.ends_with('/')) out += '/';
  out += b;
  return out;
}

std::string incremental_cache_path(std::string_view root) {
  return os_path_join(os_path_join(root, TOLVAR_DIR_NAME), INCREMENTAL_CACHE_NAME);
}

Value pack_incremental_cache(const ParseCache& cache) {
  return Value::new_dict({{"cache_version", Value(INCREMENTAL_CACHE_VERSION)},
                          {"results", Value::new_dict(cache.results)},
                          {"sig", pack_stat_map(cache.sig)},
                          {"unindexed", Value::new_dict(cache.unindexed)},
                          {"v2state", pack_state(cache.v2state ? &*cache.v2state : nullptr)}});
}

std::shared_ptr<ParseCache> unpack_incremental_cache(const Value& packed) {
  try {
    const core::Dict& d = map_of(&packed);
    const Value* version = d.find("cache_version");
    // Tested before any other field is read, so a file of another version is a plain miss whatever
    // its layout.
    if (!version || !version->is_int() || version->as_int() != INCREMENTAL_CACHE_VERSION)
      return nullptr;
    auto cache = std::make_shared<ParseCache>();
    // The parts are filled in turn, and a Doubt from any of them drops the whole cache, so callers
    // get all of it or null.
    cache->v2state.emplace(unpack_state(field(d, "v2state")));
    cache->sig = unpack_stat_map(field(d, "sig")).as_dict();
    cache->results = maps_by_key(field(d, "results"));
    cache->unindexed = maps_by_key(field(d, "unindexed"));
    return cache;
  } catch (const Doubt&) {
    return nullptr;
  }
}

std::shared_ptr<ParseCache> load_incremental_cache(std::string_view root) {
  // Null keeps a refused directory silent on loading; only saving reports it.
  if (!state_dir_usable(root, nullptr)) return nullptr;
  int err = 0;
  std::optional<std::string> bytes =
      core::fs::read_file_below(root, incremental_cache_path(root), &err);
  if (!bytes) return nullptr;
  cipher::Result<Value> opened = cipher::decrypt(*bytes);
  if (!opened.value) return nullptr;
  std::shared_ptr<ParseCache> cache = unpack_incremental_cache(*opened.value);
  // Must follow the unpacking: the use counts then show which values the cache kept. It also runs
  // when unpacking failed, where the loaded value still has to be let go.
  release_side_by_side(std::move(*opened.value));
  return cache;
}

// Writes beside the target and then puts the new file in its place, so a failed write leaves the
// previous file as it was. Returns 0 or an error number.
int write_replacing(std::string_view root, const std::string& path, std::string_view bytes) {
  const std::string tmp = path + ".tmp";
  if (int e = write_fresh(root, tmp, bytes)) return e;
  // If this fails the temporary file may stay behind; the next write_fresh under that name removes
  // it first.
  return core::fs::replace_file_below(root, tmp, path);
}

// ENOENT from the removal only means there was nothing to remove. Any other error stops before the
// file is created.
int write_fresh(std::string_view root, const std::string& path, std::string_view bytes) {
  // A project tree is outside input: whatever sits under the name (a link planted to
  // another file included) is removed, and the file is made anew, never written through.
  if (int e = core::fs::remove_file_below(root, path); e && e != ENOENT) return e;
  return core::fs::create_file_below(root, path, bytes, false);
}

bool state_dir_usable(std::string_view root, const DiagnosticFn* diagnostic) {
  std::optional<std::string> refusal = core::fs::state_dir_refusal(root, TOLVAR_DIR_NAME);
  if (!refusal) return true;
  // One flag for the whole process, and exchange lets a single thread win, so the line appears
  // once. `diagnostic` is tested first so that a silent call does not use the warning up.
  static std::atomic<bool> warned{false};
  if (diagnostic && !warned.exchange(true))
    (*diagnostic)(std::string(DIAGNOSTIC_PREFIX) + "caches are not saved: " + *refusal);
  return false;
}

namespace {

cipher::KeyResult usable_key(const DiagnosticFn& diagnostic) {
  cipher::KeyResult key = cipher::load_key();
  if (!key.key) {
    // Separate from the flag in state_dir_usable, so a missing key and a refused directory are
    // each reported once.
    static std::atomic<bool> warned{false};
    if (!warned.exchange(true))
      diagnostic(std::string(DIAGNOSTIC_PREFIX) + "caches are not saved: " + key.error.message);
  }
  return key;
}

}  // namespace

// Makes the same key check as seal_for_cache, including its one warning, without needing a
// payload.
bool seal_key_ready(const DiagnosticFn& diagnostic) {
  return usable_key(diagnostic).key.has_value();
}

std::optional<std::string> seal_for_cache(const Value& payload, const DiagnosticFn& diagnostic) {
  cipher::KeyResult key = usable_key(diagnostic);
  if (!key.key) return std::nullopt;
  cipher::Result<std::string> sealed = cipher::encrypt(*key.key, payload);
  // Only a missing key is reported; a failed encryption just gives nullopt, which callers take as
  // not saved.
  if (!sealed.value) return std::nullopt;
  return std::move(*sealed.value);
}

bool save_incremental_cache(const ParseCache& cache, const std::string& root,
                            const EnsureDirFn& ensure_dir, const DiagnosticFn& diagnostic) {
  // Packing and sealing happen in memory before the disk is touched, so without a key no directory
  // is made and an existing cache file stays.
  const Value packed = pack_incremental_cache(cache);
  std::optional<std::string> sealed = seal_for_cache(packed, diagnostic);
  if (!sealed) return false;
  // The order matters: `ensure_dir` may create the directory, so it runs only after the check has
  // accepted it.
  if (!state_dir_usable(root, &diagnostic) || !ensure_dir(root)) return false;
  return write_replacing(root, incremental_cache_path(root), *sealed) == 0;
}

}  // namespace murvik

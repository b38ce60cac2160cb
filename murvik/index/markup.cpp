// The web anchor queries: the project's web anchor artifact built once per index, the
// files that carry markup, the anchor search and the anchor card.
#include <algorithm>
#include <optional>
#include <unordered_set>

#include "core/text.h"
#include "core/workers.h"
#include "murvik/index/source_caches.h"
#include "murvik/index/sources.h"
#include "murvik/index/tables.h"
#include "tresk/analyze.h"
#include "tresk/web_files.h"

namespace murvik {

using tables::get;

namespace {

// Leading marks dropped from a query, so "#save", ".save" and "[save" are all looked up as "save".
constexpr std::string_view kSigils = "#.[]";

// Carries the same two keys the queries below read, so an index with no source root answers like a
// project without markup instead of failing.
Value empty_markup() {
  return Value::new_dict({{"files", Value::new_dict()}, {"anchors", Value::new_dict()}});
}

// A missing key and a value that is not a dict both read as empty. The reference points into `map`
// or at the static empty dict, so the caller must keep `map` alive while using it; the queries
// below hold the artifact in a local for this.
const core::Dict& dict_under(const Value& map, std::string_view key) {
  static const Value kEmpty = Value::new_dict();
  const Value* v = get(map, key);
  return v && v->is_dict() ? v->as_dict() : kEmpty.as_dict();
}

int64_t list_length(const Value& map, std::string_view key) {
  const Value* v = get(map, key);
  return v && v->is_sequence() ? static_cast<int64_t>(v->as_list().size()) : 0;
}

// A missing or non-string name gives "", which then matches only an empty search text.
std::string card_name_lower(const Value& card) {
  const Value* name = get(card, "name");
  return name && name->is_str() ? core::text::lower(name->as_str()) : std::string();
}

// One candidate file as last analysed: the record of `carried` when its stat is unchanged
// there; none when the file cannot be stat'ed or read.
std::optional<WebRecord> web_record(const std::string& root, const std::string& rel,
                                    const WebRecords* carried) {
  std::string path = tresk::join_root(root, rel);
  int err = 0;
  // The stat is taken before the text is read. If the file changes in between, the record holds
  // the older stat, so the next build sees a difference and analyses the file again.
  std::optional<core::fs::StatKey> stat = core::fs::stat_key(path, &err);
  if (!stat) return std::nullopt;
  if (carried) {
    auto it = carried->find(rel);
    // An equal stat stands for unchanged content: the kept record is returned and the file is
    // neither read nor analysed.
    if (it != carried->end() && it->second.stat == *stat) return it->second;
  }
  std::optional<std::string> text = tresk::read_text(path);
  if (!text) return std::nullopt;
  tresk::FileOutcome outcome = tresk::analyze_read_file(rel, *text);
  return WebRecord{*stat, std::move(outcome.ir), outcome.left_out};
}

// A record can exist without markup, either left out for a stated reason or analysed to nothing.
// Such records are still kept, so unchanged files are not analysed again just to reach the same
// answer.
bool carries_markup(const WebRecord& r) { return r.left_out.empty() && !r.ir.is_none(); }

// The web anchor walk of `root`, as tresk::analyze_directory makes it, reusing the record
// of every file whose stat is unchanged in `carried`. The cascade writes into the records
// it is given, so it gets copies and the kept records stay as analysed.
Value build_markup(const std::string& root, const WebRecords* carried, WebRecords& records) {
  const std::vector<std::string> candidates = tresk::candidate_files(root);
  // One slot per candidate, sized before the workers start. Each worker writes only its own slot,
  // and the loop below reads them in candidate order, so the result does not depend on thread
  // timing.
  std::vector<std::optional<WebRecord>> found(candidates.size());
  core::parallel_for(candidates.size(), core::worker_count(),
                     [&](size_t i) { found[i] = web_record(root, candidates[i], carried); });
  Value files = Value::new_dict();
  Value unindexed = Value::new_list();
  for (size_t i = 0; i < candidates.size(); ++i) {
    // A file that could not be read gets neither a row nor a record, so the next build tries it
    // again.
    if (!found[i]) continue;
    if (!found[i]->left_out.empty()) {
      unindexed.as_list().push_back(tresk::left_out_row(candidates[i], found[i]->left_out));
    } else if (carries_markup(*found[i])) {
      files.as_dict().set(candidates[i], found[i]->ir.deep_copy());
    }
    // This must stay last in the loop body, because the move empties the record that the branches
    // above read.
    records.emplace(candidates[i], std::move(*found[i]));
  }
  return tresk::make_artifact(root, files, unindexed);
}

}  // namespace

// The lock is held through the whole build, so queries arriving together wait for one build and
// share its result. A none value in the cache means not built yet.
Value markup(const CodeIndex& ix) {
  SourceCaches& caches = ix.source_caches();
  std::lock_guard hold(caches.lock);
  if (!caches.markup.is_none()) return caches.markup;
  if (!ix.source_root) {
    caches.markup = empty_markup();
    return caches.markup;
  }
  auto records = std::make_shared<WebRecords>();
  // The new records replace the carried ones only after the build returns. If it throws, the cache
  // is still none and the carried records are still there for the next call.
  caches.markup = build_markup(*ix.source_root, caches.carried.get(), *records);
  caches.web_records = std::move(records);
  caches.carried.reset();
  return caches.markup;
}

// Takes the cheapest source available: the built artifact, then the list cached by an earlier
// call, then an analysis of the unlisted candidates alone.
std::vector<std::string> unlisted_markup_paths(const CodeIndex& ix) {
  SourceCaches& caches = ix.source_caches();
  std::lock_guard hold(caches.lock);
  // The views point into the strings of `files_meta`, which must not change during this call.
  std::unordered_set<std::string_view> listed;
  for (const Value& entry : ix.files_meta.as_list())
    if (const Value* path = get(entry, "path"); path && path->is_str())
      listed.insert(path->as_str());
  std::vector<std::string> out;
  if (!caches.markup.is_none()) {
    for (const auto& [path, _] : dict_under(caches.markup, "files"))
      if (!listed.contains(path)) out.push_back(path);
    return out;
  }
  if (caches.unlisted_markup) return *caches.unlisted_markup;
  if (!ix.source_root) return out;
  // Only these candidates are analysed: the web anchor index waits for a query that
  // needs it.
  std::vector<std::string> candidates = tresk::candidate_files(*ix.source_root);
  std::erase_if(candidates, [&](const std::string& rel) { return listed.contains(rel); });
  // Chars rather than bools, since vector<bool> packs neighbouring flags into one word and
  // parallel writes to them would race.
  std::vector<char> keep(candidates.size(), 0);
  core::parallel_for(candidates.size(), core::worker_count(), [&](size_t i) {
    std::optional<WebRecord> r = web_record(*ix.source_root, candidates[i], caches.carried.get());
    keep[i] = r && carries_markup(*r);
  });
  for (size_t i = 0; i < candidates.size(); ++i)
    if (keep[i]) out.push_back(std::move(candidates[i]));
  caches.unlisted_markup = out;
  return out;
}

// Hands the analysed records of one index to another, so that the second one's first build only
// analyses files whose stat has changed. The two locks are taken one after the other, never
// together, so carries running in opposite directions cannot deadlock.
void carry_web_records(const CodeIndex& from, const CodeIndex& to) {
  if (&from == &to) return;
  std::shared_ptr<const WebRecords> records;
  {
    SourceCaches& old = from.source_caches();
    std::lock_guard hold(old.lock);
    // An index that never built its artifact passes on the records it was given itself, so they
    // survive a chain of indexes that nobody queried.
    records = old.web_records ? old.web_records : old.carried;
  }
  if (!records) return;
  SourceCaches& fresh = to.source_caches();
  std::lock_guard hold(fresh.lock);
  // Once the target has its artifact, carried records would no longer be read by its builds.
  if (fresh.markup.is_none()) fresh.carried = std::move(records);
}

// Forgets the cached answers but keeps the analysed records as carried, so the next build checks
// every candidate's stat again and reuses the unchanged ones. With no build since the last
// restart, the carried records already there stay.
void restart_source_caches(const CodeIndex& ix) {
  SourceCaches& caches = ix.source_caches();
  std::lock_guard hold(caches.lock);
  if (caches.web_records) caches.carried = std::move(caches.web_records);
  caches.web_records.reset();
  caches.markup = Value();
  caches.all_files = Value();
  caches.unlisted_markup.reset();
}

Value markup_list_files(const CodeIndex& ix) {
  Value artifact = markup(ix);
  Value rows = Value::new_dict();
  for (const auto& [path, ir] : dict_under(artifact, "files")) {
    const Value* source = get(ir, "source");
    // Only counts are given for the lists; one that is missing from the file's entry shows as 0.
    rows.as_dict().set(path, Value::new_dict({{"source", source ? *source : Value()},
                                              {"elements", Value(list_length(ir, "elements"))},
                                              {"rules", Value(list_length(ir, "rules"))},
                                              {"js_refs", Value(list_length(ir, "js_refs"))}}));
  }
  if (rows.as_dict().empty())
    return Value::new_dict(
        {{"note", Value("no markup content (HTML/CSS/or templates embedded in code) found")}});
  return Value::new_dict(
      {{"markup_files", rows},
       {"total_anchors", Value(static_cast<int64_t>(dict_under(artifact, "anchors").size()))}});
}

Value markup_find_anchor(const CodeIndex& ix, std::string_view query) {
  Value artifact = markup(ix);
  // A query made up only of sigils, such as "#", becomes an empty needle, which every anchor
  // contains.
  const std::string needle(core::text::lstrip(core::text::lower(query), kSigils));
  // The pointers lead into `artifact`, which has to outlive the hits.
  struct Hit {
    bool inexact;
    const std::string* key;
    const Value* card;
  };
  std::vector<Hit> hits;
  for (const auto& [key, card] : dict_under(artifact, "anchors")) {
    std::string name = card_name_lower(card);
    // The key is searched as well as the name, so an anchor can be found by text that only its key
    // holds.
    if (name.find(needle) == std::string::npos &&
        core::text::lower(key).find(needle) == std::string::npos)
      continue;
    hits.push_back({name != needle, &key, &card});
  }
  if (hits.empty())
    return Value::new_dict({{"note", Value("no anchor matching " + core::text::repr(query))}});
  // Exact names come first, then key order. For "#Save" the needle is "save": "#save" and ".save"
  // lead, in that order because '#' sorts before '.', and "#autosave" follows.
  std::stable_sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) {
    if (a.inexact != b.inexact) return !a.inexact;
    return *a.key < *b.key;
  });
  Value matches = Value::new_list();
  // The cut comes after the sort, so exact names are the last to be dropped.
  for (size_t i = 0; i < hits.size() && i < MARKUP_HITS_MAX; ++i) {
    const Value& card = *hits[i].card;
    const Value* kind = get(card, "kind");
    const Value* name = get(card, "name");
    matches.as_list().push_back(Value::new_dict({{"key", Value(*hits[i].key)},
                                                 {"kind", kind ? *kind : Value()},
                                                 {"name", name ? *name : Value()},
                                                 {"declared", Value(list_length(card, "declared"))},
                                                 {"styled", Value(list_length(card, "styled"))},
                                                 {"grabbed", Value(list_length(card, "grabbed"))}}));
  }
  return Value::new_dict({{"matches", matches}});
}

// Goes from the strictest match to the loosest and returns the first card found, so a full key is
// never overruled by a looser match.
Value markup_get_definition(const CodeIndex& ix, std::string_view name_or_id) {
  Value artifact = markup(ix);
  const core::Dict& anchors = dict_under(artifact, "anchors");
  if (const Value* card = anchors.find(name_or_id)) return *card;
  const std::string bare(core::text::rstrip(core::text::lstrip(name_or_id, kSigils), "]"));
  // Still case-sensitive, and the order decides between kinds: "save" gives the "#save" card even
  // when ".save" exists, while asking for ".save" has already returned above.
  for (const std::string& key : {"#" + bare, "." + bare, bare, "[" + bare + "]"})
    if (const Value* card = anchors.find(key)) return *card;
  const std::string bare_lower = core::text::lower(bare);
  std::vector<std::pair<const std::string*, const Value*>> same;
  for (const auto& [key, card] : anchors)
    if (card_name_lower(card) == bare_lower) same.emplace_back(&key, &card);
  // A match that ignores case is answered with a card only when it is the only one.
  if (same.size() == 1) return *same[0].second;
  if (same.empty()) {
    return Value::new_dict({{"error", Value("no anchor matching " + core::text::repr(name_or_id) +
                                            " -- try markup_find_anchor")}});
  }
  // Each key listed here can be passed back as it stands and then hits the exact lookup at the
  // top.
  Value ambiguous = Value::new_list();
  for (const auto& [key, card] : same) {
    const Value* kind = get(*card, "kind");
    ambiguous.as_list().push_back(
        Value::new_dict({{"key", Value(*key)}, {"kind", kind ? *kind : Value()}}));
  }
  return Value::new_dict({{"ambiguous", ambiguous}});
}

}  // namespace murvik

#pragma once
// The queries of the code index that read the project's files on disk or its web anchor
// index: source slices, paged outlines, one-level file listings, the web anchor queries,
// the regular-expression search, and the dependency, unlisted-file and unresolved-call
// reports. Free functions over one CodeIndex.
//
// Every read of an indexed or named path stays inside the resolved source root: a path
// that resolves outside it (through "..", or a link that points out) is never opened.
// Text is decoded as UTF-8 with replacement characters and split into lines at line
// feeds only, as the map counts them (core::text::split_lf), so a line number from the
// map addresses the same text here.
//
// Results are fresh Values. Failures the model can act on are result maps with `error`;
// what a query documents as raising (a bad window bound, a failed markup build) throws.
// The lazy caches (SourceCaches) are filled under their own lock, so queries may run on
// one index from several threads.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/regex.h"
#include "murvik/index/code_index.h"

namespace murvik {

inline constexpr int64_t READ_SOURCE_MAX_CHARS = 20000;
inline constexpr size_t LIST_FILES_MAX = 200;
inline constexpr size_t GREP_MAX_MATCHES = 1000;
inline constexpr int64_t GREP_CONTEXT_MAX = 25;
inline constexpr size_t MARKUP_HITS_MAX = 30;
// The note of every unresolved-call report that lists rows.
inline constexpr std::string_view UNRESOLVED_NOTE =
    "`supposed` is the raw call text as scope::name -- a lead, NOT a verified id. `reason` says "
    "which wall the compiler hit. For opaque_receiver / untyped_local: backflow on the receiver's "
    "assignment, or running the code (execute_from), is how these resolve. For name_collision / "
    "linkage_refused, no receiver is involved -- the real targets are already listed in "
    "`candidates`; read them (or add an explicit import) rather than running anything.";

// ---- source slices and outlines -----------------------------------------------------
// `start_line` / `end_line`: nullopt when not given. `max_chars`: nullopt for no cap.
Value read_source(const CodeIndex& ix, std::string_view name_or_id,
                  std::optional<int64_t> start_line, std::optional<int64_t> end_line,
                  std::optional<int64_t> max_chars = READ_SOURCE_MAX_CHARS);
// A file the map does not cover, read under the source root; None when the name is no
// readable regular file inside the root.
Value read_raw_file(const CodeIndex& ix, std::string_view name_or_path,
                    std::optional<int64_t> start_line, std::optional<int64_t> end_line);
// `offset`: already converted to a whole number by the caller.
Value skim_source(const CodeIndex& ix, std::string_view name_or_id, int64_t offset);

// ---- file listing --------------------------------------------------------------------
Value list_files(const CodeIndex& ix, std::string_view path);
// Every file under the source root as the walk finds it (skip and ignore rules applied),
// root-relative POSIX paths in walk order; the same list Value on every call of one index
// (until restart_source_caches).
Value all_repo_files(const CodeIndex& ix);

// ---- web anchor queries --------------------------------------------------------------
// The web anchor artifact of the source root (the empty index without one); the same map
// on every call of one index (until restart_source_caches). A failed analysis throws and
// leaves the cache empty.
Value markup(const CodeIndex& ix);
// The paths of the web anchor artifact's files that the map does not index, in its order;
// found without building the artifact when it is not built yet, once per index.
std::vector<std::string> unlisted_markup_paths(const CodeIndex& ix);
Value markup_list_files(const CodeIndex& ix);
Value markup_find_anchor(const CodeIndex& ix, std::string_view query);
Value markup_get_definition(const CodeIndex& ix, std::string_view name_or_id);
// Hands `from`'s per-file web records to `to`, so that `to`'s first markup query analyses
// only the files whose stat changed. Call before `to` is queried.
void carry_web_records(const CodeIndex& from, const CodeIndex& to);
// Empties the caches an index fills from the files on first use, as a new index starts,
// keeping its web records to carry: for an index kept in service after the files moved.
void restart_source_caches(const CodeIndex& ix);

// ---- search --------------------------------------------------------------------------
// `context`: already converted to a whole number by the caller (clamped here).
Value grep(const CodeIndex& ix, std::string_view pattern, std::optional<std::string_view> path,
           int64_t context, bool multiline);
// The pattern with only its unpaired "(", ")" and "[" escaped.
std::string repair_unbalanced(std::string_view pattern);
// The first and last line (1-based) of one hit in one text.
struct HitSpan {
  int64_t first, last;
};
// The hits of `rx` in `text`: a line with a match is one hit (line mode), or every match
// over the whole text is (multiline mode). `lines`, when given, receives the text's lines.
// Throws core::RegexError when the engine gives up on a match.
std::vector<HitSpan> hit_spans(const core::Regex& rx, std::string_view text, bool multiline,
                               std::vector<std::string_view>* lines = nullptr);

// ---- reports -------------------------------------------------------------------------
Value list_dependencies(const CodeIndex& ix, std::optional<std::string_view> name_or_id);
Value list_unlisted_files(const CodeIndex& ix);
Value list_unresolved_calls(const CodeIndex& ix, std::optional<std::string_view> name_or_id);

}  // namespace murvik

#pragma once
// The parse cache on disk: packed into a JSON value (pairs, tuples, tuple keys and sets
// written as lists), sealed by the cache cipher, in `.tolvar/incremental_cache.json` under
// the project root, replaced whole through a temporary sibling and one rename.
//
// Best effort both ways: a load that meets anything unexpected (no file, a failed
// integrity check, another version, any doubt about the shape, a value the native state
// cannot hold) is a miss, never an error; a save that meets a file-system error stops
// silently, and with a malformed cache key it writes nothing (never plaintext) and warns
// once on standard error.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/value.h"
#include "murvik/reanalysis/parse_cache.h"
#include "murvik/reanalysis/reanalyze.h"

namespace murvik {

inline constexpr std::string_view INCREMENTAL_CACHE_NAME = "incremental_cache.json";
inline constexpr int INCREMENTAL_CACHE_VERSION = 2;
inline constexpr double INCREMENTAL_CACHE_SAVE_INTERVAL_S = 900.0;

// The periodic save of an editing session's cache is due when the interval has passed
// since `last_save` (seconds of the wall clock; 0 for never).
inline bool incremental_cache_save_due(double last_save, double now) {
  return now - last_save >= INCREMENTAL_CACHE_SAVE_INTERVAL_S;
}

// os.path.join(root, ".tolvar", INCREMENTAL_CACHE_NAME); creates nothing.
std::string incremental_cache_path(std::string_view root);

// The JSON form; `cache` is not changed.
core::Value pack_incremental_cache(const ParseCache& cache);
// The parse cache of a packed value, or null when anything about it is in doubt.
std::shared_ptr<ParseCache> unpack_incremental_cache(const core::Value& packed);

// Reads and opens the cache file of `root`; null on any failure.
std::shared_ptr<ParseCache> load_incremental_cache(std::string_view root);

// Makes sure the state directory under `root` exists (memory's ensure_tolvar_dir); false
// for a file-system error, which ends the save silently.
using EnsureDirFn = std::function<bool(const std::string& root)>;

// Packs, seals and writes `cache` under `root`. Returns false when nothing was written.
bool save_incremental_cache(const ParseCache& cache, const std::string& root,
                            const EnsureDirFn& ensure_dir,
                            const DiagnosticFn& diagnostic = write_stderr_line);

// The cipher container of `payload` under the cache key; nullopt when there is no usable
// key (warned once per process through `diagnostic`) or the value has no JSON form.
std::optional<std::string> seal_for_cache(const core::Value& payload,
                                          const DiagnosticFn& diagnostic);
// True when the cache key can be had (otherwise warned once, as seal_for_cache does).
bool seal_key_ready(const DiagnosticFn& diagnostic);

// os.path.join(a, b).
std::string os_path_join(std::string_view a, std::string_view b);

// Bytes to `path` (below `root`) through `path` + ".tmp" and one rename; 0 or the errno of
// the failure. Both act from the root's descriptor without following a link.
int write_replacing(std::string_view root, const std::string& path, std::string_view bytes);
// Bytes to `path` as a new file, after removing whatever was there (a link is removed, not
// followed); 0 or the errno of the failure.
int write_fresh(std::string_view root, const std::string& path, std::string_view bytes);

// Whether the caches of `root` may use its state directory: not when `.tolvar` is a link
// (a repository can commit one), which is said once per process through `diagnostic`.
bool state_dir_usable(std::string_view root, const DiagnosticFn* diagnostic);

}  // namespace murvik

#pragma once
// The orientation cache: the last kickoff answer of a project, sealed by the cache cipher
// in `.tolvar/orientation_cache.json`, served again while the project signature, the
// model and the kickoff text are those it was saved under. A miss is never an error; a
// failed save changes nothing.
#include <optional>
#include <string>
#include <string_view>

#include "core/value.h"
#include "murvik/reanalysis/persist.h"

namespace murvik {

inline constexpr std::string_view ORIENTATION_CACHE_NAME = "orientation_cache.json";

// os.path.join(root, ".tolvar", ORIENTATION_CACHE_NAME); creates nothing.
std::string orientation_cache_path(std::string_view root);

// The stored answer (as stored) when `sig`, `model` and `kickoff` match; nullopt otherwise.
std::optional<core::Value> load_orientation_cache(std::string_view root, std::string_view model,
                                                  std::string_view sig, std::string_view kickoff);

// Replaces the cache file without a temporary file (a torn write fails its integrity
// check and reads as a miss); a link under its name is replaced, never written through.
void save_orientation_cache(const std::string& root, std::string_view model, std::string_view sig,
                            std::string_view answer, const core::Value& selection,
                            std::string_view kickoff, const EnsureDirFn& ensure_dir,
                            const DiagnosticFn& diagnostic = write_stderr_line);

}  // namespace murvik

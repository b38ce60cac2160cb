/*
 * Keeps one sealed kickoff answer per project and returns it only for the same signature, model
 * and kickoff text. Saving and loading share the payload's key names, so both must change
 * together. Sealing, the directory check and the file writing come from the persist functions.
 */
#include "murvik/reanalysis/orientation.h"

#include "cipher/container.h"
#include "core/fs.h"

namespace murvik {

using core::Value;

std::string orientation_cache_path(std::string_view root) {
  return os_path_join(os_path_join(root, TOLVAR_DIR_NAME), ORIENTATION_CACHE_NAME);
}

std::optional<Value> load_orientation_cache(std::string_view root, std::string_view model,
                                            std::string_view sig, std::string_view kickoff) {
  if (!state_dir_usable(root, nullptr)) return std::nullopt;
  int err = 0;
  std::optional<std::string> bytes =
      core::fs::read_file_below(root, orientation_cache_path(root), &err);
  if (!bytes) return std::nullopt;
  cipher::Result<Value> opened = cipher::decrypt(*bytes);
  if (!opened.value || !opened.value->is_dict()) return std::nullopt;
  const Value& payload = *opened.value;
  // A missing key or a value that is not text counts as a mismatch, so an odd payload is a miss.
  auto matches = [&](std::string_view key, std::string_view want) {
    const Value* v = payload.get(key);
    return v && v->is_str() && v->as_str() == want;
  };
  if (!matches("sig", sig) || !matches("model", model) || !matches("kickoff", kickoff))
    return std::nullopt;
  const Value* answer = payload.get("answer");
  if (!answer) return std::nullopt;
  return *answer;
}

void save_orientation_cache(const std::string& root, std::string_view model, std::string_view sig,
                            std::string_view answer, const Value& selection,
                            std::string_view kickoff, const EnsureDirFn& ensure_dir,
                            const DiagnosticFn& diagnostic) {
  // `selection` is stored beside the answer, but loading neither compares nor returns it.
  const Value payload = Value::new_dict({{"sig", Value(sig)},
                                         {"model", Value(model)},
                                         {"answer", Value(answer)},
                                         {"selection", selection},
                                         {"kickoff", Value(kickoff)}});
  // Sealing comes first, so without a key nothing on disk is touched; `ensure_dir` runs only once
  // the state directory was accepted.
  std::optional<std::string> sealed = seal_for_cache(payload, diagnostic);
  if (!sealed || !state_dir_usable(root, &diagnostic) || !ensure_dir(root)) return;
  write_fresh(root, orientation_cache_path(root), *sealed);
}

}  // namespace murvik

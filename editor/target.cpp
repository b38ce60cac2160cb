/*
 * Known paths and the requested name are compared in a folded form, but results keep the spelling
 * of the known list. One hit is joined to the root, and several hits give an error map. With no
 * hit, the name is taken as a path under the root and must pass within_root before it is returned.
 */
#include "editor/target.h"

#include "core/fs.h"
#include "core/paths.h"
#include "core/text.h"

namespace editor {

namespace {

constexpr size_t kMaxCandidates = 8;

std::string norm(std::string_view path) {
  return core::fs::lower_name(core::text::replace(path, "\\", "/"));
}

std::string joined(std::string_view root, std::string_view path) {
  return core::fs::abspath(core::paths::posix_join(root, path));
}

}  // namespace

bool within_root(std::string_view root, std::string_view path) {
  if (core::fs::holds_nul(root) || core::fs::holds_nul(path)) return false;
  return core::fs::is_within(core::fs::resolve_path(path), core::fs::resolve_path(root));
}

core::Value resolve_target(std::string_view root, std::string_view path_str,
                           const std::vector<std::string>& known_paths) {
  if (core::fs::holds_nul(path_str) || core::fs::holds_nul(root))
    return core::Value::new_dict(
        {{"error", core::fs::nul_refusal(core::text::repr(path_str)) + " -- name a real file"}});
  const std::string needle = norm(path_str);
  // The leading slash keeps matches on component borders: "b.py" hits "src/b.py" but not
  // "src/ab.py".
  const std::string tail = "/" + needle;
  std::vector<const std::string*> hits;
  for (const std::string& known : known_paths) {
    const std::string k = norm(known);
    if (k == needle || core::text::endswith(k, tail)) hits.push_back(&known);
  }
  if (hits.size() == 1) return core::Value(joined(root, *hits.front()));
  if (hits.size() > 1) {
    core::Value candidates = core::Value::new_list();
    // The message counts every hit while this list stops at the cap, so 12 hits report 12 files
    // and list 8.
    for (size_t i = 0; i < hits.size() && i < kMaxCandidates; ++i)
      candidates.as_list().emplace_back(*hits[i]);
    return core::Value::new_dict(
        {{"error", "'" + std::string(path_str) + "' matches " + std::to_string(hits.size()) +
                       " files -- be more specific"},
         {"candidates", candidates}});
  }
  // Joined before the check, because within_root would count a relative path from the current
  // directory.
  const std::string candidate = core::paths::posix_join(root, path_str);
  if (!within_root(root, candidate))
    return core::Value::new_dict({{"error", "'" + std::string(path_str) +
                                                "' is outside the project root -- edits are "
                                                "confined to it"}});
  return core::Value(core::fs::abspath(candidate));
}

}  // namespace editor

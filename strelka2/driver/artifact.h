#pragma once
// The map artifact (schema 3): one document per run, keys in a fixed order. The first ten
// are the core keys the passes fill; the inventory keys (`other_files`, `unindexed`,
// `unindexed_total`, `skipped_dirs`) belong to the driver and appear only when they hold
// something.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/value.h"

namespace strelka2 {

inline constexpr int ARTIFACT_SCHEMA = 3;

struct ArtifactTables {
  core::Value edges = core::Value::new_list();
  core::Value references = core::Value::new_list();
  core::Value inheritance = core::Value::new_list();
  core::Value external_calls = core::Value::new_dict();
  core::Value defs = core::Value::new_dict();
  core::Value flow = core::Value::new_dict();
  core::Value third_party = core::Value::new_dict();
};

// The core keys in their order.
core::Value make_artifact(std::string root, core::Value files, ArtifactTables tables);

// One row of `unindexed`: `path`, `reason` and, for a failed analysis, `error`.
core::Value unindexed_row(std::string path, std::string_view reason, const core::Value& detail);

// Appends the inventory keys: `other_files`, `unindexed` (the first OTHER_FILES_MAX rows)
// and `unindexed_total` when there are more rows than that; nothing when no file was left
// out. Then `skipped_dirs` when it is not empty.
//
// `tree_files`: the `other_files` of an earlier artifact whose list a host took from the
// repository's own tree (its `other_files_from_tree` is true). Its paths stay listed beside
// the walk's, without its "... (+N more)" marker, and the artifact keeps the flag, both
// keys present even when the list is empty.
void add_inventory(core::Value& artifact, std::vector<std::string> other_files,
                   core::List unindexed, std::vector<std::string> skipped_dirs,
                   const core::List* tree_files = nullptr);

// The artifact as the command line writes it: pure ASCII, keys in order, compact, or
// indented by 2 with `pretty`, the text json.dumps gives. It is handed to `sink` in pieces
// of about a megabyte, so a map of hundreds of megabytes is never held as one text.
// `sink` returns false to stop the writing. The text of the items is made on `workers`
// threads; `sink` is called on the caller's.
void write_artifact_json(const core::Value& artifact, bool pretty,
                         const std::function<bool(std::string_view)>& sink, size_t workers = 1);
// The whole text, appended to `out`.
void artifact_json_to(std::string& out, const core::Value& artifact, bool pretty);

}  // namespace strelka2

#include "strelka2/driver/artifact.h"

#include "core/json.h"
#include "strelka2/driver/classify.h"

namespace strelka2 {

namespace {

core::Value text_list(std::vector<std::string> items) {
  core::List out;
  out.reserve(items.size());
  for (std::string& s : items) out.emplace_back(std::move(s));
  return core::Value::new_list(std::move(out));
}

}  // namespace

core::Value make_artifact(std::string root, core::Value files, ArtifactTables t) {
  core::Value a = core::Value::new_dict();
  core::Dict& d = a.as_dict();
  d.reserve(14);
  d.set("schema", core::Value(ARTIFACT_SCHEMA));
  d.set("root", core::Value(std::move(root)));
  d.set("files", std::move(files));
  d.set("edges", std::move(t.edges));
  d.set("references", std::move(t.references));
  d.set("inheritance", std::move(t.inheritance));
  d.set("external_calls", std::move(t.external_calls));
  d.set("defs", std::move(t.defs));
  d.set("flow", std::move(t.flow));
  d.set("third_party", std::move(t.third_party));
  return a;
}

core::Value unindexed_row(std::string path, std::string_view reason, const core::Value& detail) {
  core::Value row = core::Value::new_dict();
  core::Dict& d = row.as_dict();
  d.set("path", core::Value(std::move(path)));
  d.set("reason", core::Value(reason));
  if (reason == STATUS_PARSE_ERROR) d.set("error", detail);
  return row;
}

void add_inventory(core::Value& artifact, std::vector<std::string> other_files,
                   core::List unindexed, std::vector<std::string> skipped_dirs) {
  core::Dict& d = artifact.as_dict();
  if (!other_files.empty()) {
    d.set("other_files", text_list(other_files_list(std::move(other_files))));
    const size_t total = unindexed.size();
    if (total > OTHER_FILES_MAX) unindexed.resize(OTHER_FILES_MAX);
    d.set("unindexed", core::Value::new_list(std::move(unindexed)));
    if (total > OTHER_FILES_MAX) d.set("unindexed_total", core::Value(total));
  }
  if (!skipped_dirs.empty()) d.set("skipped_dirs", text_list(std::move(skipped_dirs)));
}

void artifact_json_to(std::string& out, const core::Value& artifact, bool pretty) {
  core::JsonOptions options;
  options.ensure_ascii = true;
  if (pretty) {
    options.indent = 2;
  } else {
    options = core::JsonOptions::compact(true);
  }
  core::json_dump_to(out, artifact, options);
}

}  // namespace strelka2

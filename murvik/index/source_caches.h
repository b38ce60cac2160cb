#pragma once
// The two caches a CodeIndex fills on first use and keeps for its life: the web anchor
// artifact of its root and the raw file list of its root. A new index (after a write)
// starts empty, but may be handed the per-file web records of the index it replaces, so
// that its web anchor index reanalyses only the files whose stat changed.
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/fs.h"
#include "core/value.h"

namespace murvik {

// One candidate file of the web anchor walk as last analysed: its stat, and its web IR
// before the cascade wrote into it (None: no web content) or why it was left out.
struct WebRecord {
  core::fs::StatKey stat;
  core::Value ir;
  std::string_view left_out;  // one of tresk's static reasons, or empty
};
using WebRecords = std::unordered_map<std::string, WebRecord>;

struct SourceCaches {
  std::mutex lock;           // held while a cache is filled
  core::Value markup;        // the web anchor artifact; None until built
  core::Value all_files;     // list of root-relative paths; None until walked
  std::shared_ptr<const WebRecords> web_records;  // the records `markup` was built from
  std::shared_ptr<const WebRecords> carried;      // handed over by the previous index
  // The artifact's files that the map does not index, found without building the
  // artifact (analysing those files alone); none until a search asked.
  std::optional<std::vector<std::string>> unlisted_markup;
};

}  // namespace murvik

#pragma once
// The web anchor artifact written to a file while it is built, for the command line: the
// same text as json_dumps of make_artifact's result, with no more than one file's records
// in memory at a time. A first pass scans every file for its rules, the names its
// elements carry and its anchor entries (held compactly); a second pass scans each file
// again from its kept text, runs the cascade over its elements and writes its web IR; the
// anchor cards follow, one at a time.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tresk {

// A file for the artifact: its key in `files` (which also routes it by suffix), and its
// text, or the path (a host text) to read it from when the first pass reaches it; a file
// that cannot be read then is passed over.
struct SourceFile {
  std::string key;
  std::string path;
  std::optional<std::string> text;
};

struct StreamedCounts {
  size_t files = 0;     // entries of `files`
  size_t anchors = 0;   // entries of `anchors`
  size_t left_out = 0;  // rows of `unindexed`
};

// Writes the artifact of `sources` (in the order of `files`) under `root` to `out_path`
// (a host text), indented by 2 when `indent`. Returns 0 or the errno of a failed write,
// after which `out_path` holds what it held before.
int write_streamed_artifact(std::string_view root, std::vector<SourceFile> sources,
                            const std::string& out_path, bool indent, StreamedCounts& counts);

}  // namespace tresk

/*
 * Builds the map document as one core::Value tree and turns it into JSON text. make_artifact lays
 * down the core keys, add_inventory then appends what the walk left out, and write_artifact_json
 * hands the finished document to a sink piece by piece. Keys come out in the order they were set,
 * so the core keys have to be set before the inventory. The writer only reads the artifact, which
 * lets several threads format its items while the caller's thread alone joins the texts and calls
 * the sink.
 */
#include "strelka2/driver/artifact.h"

#include <algorithm>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/workers.h"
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
  // Ten keys are set below; the spare room is for the inventory keys that add_inventory may
  // append.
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
  // For the other reasons `detail` is ignored, so those rows hold two keys whatever the caller
  // passes.
  if (reason == STATUS_PARSE_ERROR) d.set("error", detail);
  return row;
}

void add_inventory(core::Value& artifact, std::vector<std::string> other_files,
                   core::List unindexed, std::vector<std::string> skipped_dirs,
                   const core::List* tree_files) {
  core::Dict& d = artifact.as_dict();
  if (tree_files) {
    // An earlier marker must not pass as a file name: it would be sorted and counted among the
    // paths, and other_files_list adds a marker of its own when the joined list is too long.
    for (const core::Value& f : *tree_files)
      if (f.is_str() && !f.as_str().starts_with("... (+")) other_files.push_back(f.as_str());
    d.set("other_files", text_list(other_files_list(std::move(other_files))));
    d.set("other_files_from_tree", core::Value(true));
  } else if (!other_files.empty()) {
    d.set("other_files", text_list(other_files_list(std::move(other_files))));
  }
  if (!unindexed.empty()) {
    // Taken before the cut, because `unindexed_total` reports the full count: 450 rows leave 300
    // in the list and a total of 450.
    const size_t total = unindexed.size();
    if (total > OTHER_FILES_MAX) unindexed.resize(OTHER_FILES_MAX);
    d.set("unindexed", core::Value::new_list(std::move(unindexed)));
    if (total > OTHER_FILES_MAX) d.set("unindexed_total", core::Value(total));
  }
  if (!skipped_dirs.empty()) d.set("skipped_dirs", text_list(std::move(skipped_dirs)));
}

void write_artifact_json(const core::Value& artifact, bool pretty,
                         const std::function<bool(std::string_view)>& sink, size_t workers) {
  // The document and each item of its top-level lists and maps are written one at a
  // time; an item's own text is json.dumps's, indented to its depth for `pretty` (a JSON
  // text has no raw line break inside a string, so every "\n" starts a line). The items
  // of a window are turned into text side by side, then written in order.
  constexpr size_t kPiece = 1 << 20;
  // Bounds how many item texts exist at once: a list of 20000 items goes through in windows of
  // 8192, 8192 and 3616.
  constexpr size_t kWindow = 8192;
  core::JsonOptions options = pretty ? core::JsonOptions{} : core::JsonOptions::compact(true);
  if (pretty) options.indent = 2;
  const std::string_view key_sep = pretty ? ": " : ":";
  std::string buf;
  bool stopped = false;
  // Hands the buffer over once it has reached kPiece, or at any size on the last call. After the
  // sink has returned false it is not called again.
  auto flush = [&](bool last) {
    if (!stopped && (last || buf.size() >= kPiece)) {
      stopped = !sink(buf);
      buf.clear();
    }
  };
  auto put_item = [&](std::string& out, const core::Value& v, std::string_view indent) {
    if (!pretty) return core::json_dump_to(out, v, options);
    std::string item;
    core::json_dump_to(item, v, options);
    // The first line gets no indent here, since the caller has already placed it. Each later line
    // does: with an indent of four, a key that the dump put at column 2 ends up at column 6.
    for (size_t start = 0;;) {
      size_t nl = item.find('\n', start);
      out.append(item, start, nl == std::string::npos ? std::string::npos : nl + 1 - start);
      if (nl == std::string::npos) break;
      out += indent;
      start = nl + 1;
    }
  };

  struct Member {
    const std::string* key;  // null in a list
    const core::Value* value;
  };
  std::vector<Member> members;
  std::vector<std::string> texts;
  const core::Dict& doc = artifact.as_dict();
  buf += '{';
  bool first = true;
  for (const auto& [key, value] : doc) {
    if (!first) buf += ',';
    first = false;
    if (pretty) buf += "\n  ";
    core::json_quote_to(buf, key, true);
    buf += key_sep;
    // Empty lists and dicts are dumped whole like scalars; the member path would put a line break
    // between their brackets in pretty output.
    const bool nested = (value.is_sequence() || value.is_dict()) && value.size() > 0;
    if (!nested) {
      put_item(buf, value, "  ");
      continue;
    }
    members.clear();
    if (value.is_dict()) {
      for (const auto& [k, v] : value.as_dict()) members.push_back({&k, &v});
    } else {
      for (const core::Value& v : value.as_list()) members.push_back({nullptr, &v});
    }
    buf += value.is_dict() ? '{' : '[';
    for (size_t start = 0; start < members.size(); start += kWindow) {
      const size_t n = std::min(kWindow, members.size() - start);
      // One slot per item, sized before the threads start: each call writes only texts[j], so no
      // lock is needed and the output order does not depend on which thread finishes first.
      texts.assign(n, std::string());
      core::parallel_for(
          n, workers,
          [&](size_t j) {
            const Member& m = members[start + j];
            std::string& t = texts[j];
            // The comma depends on the position in the whole list, not in the window: item 8192
            // has j = 0 but still follows another item.
            if (start + j > 0) t += ',';
            if (pretty) t += "\n    ";
            if (m.key) {
              core::json_quote_to(t, *m.key, true);
              t += key_sep;
            }
            put_item(t, *m.value, "    ");
          },
          64);
      for (const std::string& t : texts) {
        buf += t;
        flush(false);
        // Leaves the document unfinished and spares formatting the windows that remain.
        if (stopped) return;
      }
    }
    if (pretty) buf += "\n  ";
    buf += value.is_dict() ? '}' : ']';
  }
  if (pretty && !doc.empty()) buf += '\n';
  buf += '}';
  // Sends the rest, which for a small map is the entire text.
  flush(true);
}

void artifact_json_to(std::string& out, const core::Value& artifact, bool pretty) {
  write_artifact_json(artifact, pretty, [&out](std::string_view piece) {
    out += piece;
    return true;
  });
}

}  // namespace strelka2

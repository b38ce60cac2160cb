/*
 * Decides for one file whether it enters the map, and turns standard exceptions and reported
 * errors into a status with a short text. The checks run in order: suffix, reading the bytes, path
 * relative to the base, analysis; the first that fails settles the outcome. The list of left-out
 * names is prepared here too.
 */
#include "strelka2/driver/classify.h"

#include <algorithm>
#include <new>
#include <optional>

#include "core/paths.h"
#include "core/text.h"
#include "languages/tables.h"
#include "strelka2/driver/file_system.h"
#include "strelka2/structure/analyze_file.h"

namespace strelka2 {

namespace {

Classification parse_error(std::string_view type, std::string_view message) {
  return {STATUS_PARSE_ERROR, core::Value(parse_error_detail(type, message))};
}

}  // namespace

std::string parse_error_detail(std::string_view type, std::string_view message) {
  std::string detail;
  detail.reserve(type.size() + 2 + message.size());
  detail.append(type).append(": ").append(message);
  // The byte count is a cheap first test, as a text never has more characters than bytes. The cut
  // falls between code points: "E: " and 200 two-byte letters keep 3 + 157 characters, which is
  // 317 bytes.
  if (detail.size() > PARSE_ERROR_DETAIL_MAX)
    detail.resize(core::text::cp_prefix(detail, PARSE_ERROR_DETAIL_MAX).size());
  return detail;
}

Classification classify_and_analyze(std::string_view path, std::string_view base) {
  if (!languages::language_for_suffix(path)) return {STATUS_NO_GRAMMAR, core::Value()};
  try {
    // Read here rather than in the analysis: a file name that is not valid UTF-8 is held
    // in escaped form, and only this side turns it back into the bytes on disk.
    int err = 0;
    std::optional<std::string> bytes = read_file_bytes(path, &err);
    if (!bytes) return parse_error(os_error_type(err), os_error_text(err, path));
    std::optional<std::string> rel = core::paths::relative_to(path, base);
    if (!rel)
      return parse_error("ValueError", core::text::repr(core::paths::normalize(path)) +
                                           " is not in the subpath of " +
                                           core::text::repr(core::paths::normalize(base)));
    FileAnalysis a = analyze_source(path, std::move(*bytes), std::move(*rel));
    // The error is looked at before the record, because a missing record without an error means
    // "data_blob".
    if (a.error) return parse_error(a.error->type, a.error->message);
    if (a.record.is_none()) return {STATUS_DATA_BLOB, core::Value()};
    return {STATUS_OK, std::move(a.record)};
  } catch (const std::bad_alloc&) {
    return parse_error("MemoryError", "");
  } catch (const std::exception& e) {
    return parse_error("RuntimeError", e.what());
  }
}

std::vector<std::string> other_files_list(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  // std::unique drops only neighbouring repeats, hence the sort first. The cap then counts
  // distinct names, and the marker, added after sorting, stays last.
  names.erase(std::unique(names.begin(), names.end()), names.end());
  if (names.size() > OTHER_FILES_MAX) {
    const size_t more = names.size() - OTHER_FILES_MAX;
    names.resize(OTHER_FILES_MAX);
    names.push_back("... (+" + std::to_string(more) + " more)");
  }
  return names;
}

}  // namespace strelka2

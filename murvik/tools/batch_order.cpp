/*
 * Works out the order in which a batch of tool calls should run, so that several line edits to one
 * file go from the bottom up and an edit does not shift the line numbers of those still to come.
 * It runs nothing itself: the result is a list of call indexes plus an error for each edit that
 * cannot be ordered. Calls that are not line edits keep their place.
 */
#include "murvik/tools/batch_order.h"

#include <algorithm>

#include "core/json.h"
#include "editor/target.h"
#include "murvik/tools/shell_run.h"

namespace murvik::tools {

using core::Value;

namespace {

// One edit by line number: its position in the batch, the file it is grouped under, and its lines
// from lo to hi, both included.
struct LineEdit {
  size_t index;
  std::string key;
  int64_t lo, hi;
};

const Value* arg(const Value& args, std::string_view key) {
  return args.is_dict() ? args.get(key) : nullptr;
}

std::string text_of(const Value* v) {
  if (!v || v->is_none()) return v ? "None" : "";
  if (v->is_str()) return v->as_str();
  return core::json_dumps(*v);
}

// An edit with a truthy anchor is left out even if it also has a start_line.
bool is_line_edit(const std::string& name, const Value& args) {
  if (name != "edit_lines") return false;
  const Value* start = arg(args, "start_line");
  const Value* anchor = arg(args, "anchor");
  return start && !start->is_none() && !(anchor && anchor->truthy());
}

// The int() of a line argument; no value when it has none (the edit tool reports it).
std::optional<int64_t> line_of(const Value* v) {
  if (!v) return std::nullopt;
  // Doubles as the "no number" result, so a line equal to INT64_MIN would be treated as unreadable
  // too.
  constexpr int64_t kNone = INT64_MIN;
  int64_t n = shell_timeout(*v, kNone, INT64_MIN, INT64_MAX);
  if (n == kNone) return std::nullopt;
  return n;
}

}  // namespace

EditOrder bottom_up_edit_order(const std::optional<std::string>& root,
                               const std::vector<std::string>& known_files,
                               const std::vector<std::pair<std::string, Value>>& calls) {
  EditOrder out;
  for (size_t i = 0; i < calls.size(); ++i) out.exec_order.push_back(i);
  if (!root) return out;
  std::vector<LineEdit> edits;
  for (size_t i = 0; i < calls.size(); ++i) {
    const auto& [name, args] = calls[i];
    if (!is_line_edit(name, args)) continue;
    std::optional<int64_t> s = line_of(arg(args, "start_line"));
    if (!s) continue;  // unreadable: stays in place, the edit tool reports it
    const Value* mode = arg(args, "mode");
    int64_t e = *s;
    // Only a replace, which is also the default mode, spans a range; in other modes end_line is
    // ignored and the edit covers start_line alone.
    if (!mode || mode->is_none() || (mode->is_str() && mode->as_str() == "replace")) {
      const Value* end = arg(args, "end_line");
      if (end) {
        std::optional<int64_t> parsed = line_of(end);
        if (!parsed) continue;
        e = *parsed;
      }
    }
    std::string path = text_of(arg(args, "path"));
    Value resolved = editor::resolve_target(*root, path, known_files);
    // Different spellings that resolve to one file share a key. An unresolved path is grouped by
    // its own text, with "?" marking it apart.
    std::string key = resolved.is_str() ? resolved.as_str() : "?" + path;
    edits.push_back({i, std::move(key), std::min(*s, e), std::max(*s, e)});
  }
  if (edits.size() < 2) return out;
  std::vector<std::string> keys;
  for (const LineEdit& e : edits)
    if (std::find(keys.begin(), keys.end(), e.key) == keys.end()) keys.push_back(e.key);
  for (const std::string& key : keys) {
    std::vector<LineEdit> group;
    for (const LineEdit& e : edits)
      if (e.key == key) group.push_back(e);
    if (group.size() < 2) continue;
    // Taken before the sort, so these are the group's slots in batch order.
    std::vector<size_t> positions;
    for (const LineEdit& e : group) positions.push_back(e.index);
    std::stable_sort(group.begin(), group.end(),
                     [](const LineEdit& a, const LineEdit& b) { return a.lo < b.lo; });
    bool overlap = false;
    // Sorted by lo, any overlap shows up between neighbours. 10-20 and 20-25 overlap because 20 >=
    // 20; 10-19 and 20-25 do not.
    for (size_t k = 1; k < group.size(); ++k) overlap = overlap || group[k - 1].hi >= group[k].lo;
    if (overlap) {
      // Every edit of this file gets the error, including those that overlap nothing; other files
      // are still ordered.
      for (const LineEdit& e : group)
        out.errors[e.index] = Value::new_dict(
            {{"error",
              Value("several edits in THIS batch cover overlapping lines of " +
                    text_of(arg(calls[e.index].second, "path")) +
                    " -- overlapping edits can't be auto-ordered. Make them one per turn (fresh "
                    "line numbers land between edits) or use `anchor`.")}});
      continue;
    }
    for (size_t k = 0; k < positions.size(); ++k)
      out.exec_order[positions[k]] = group[group.size() - 1 - k].index;
  }
  return out;
}

}  // namespace murvik::tools

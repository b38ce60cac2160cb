// The reports around the code the map understands: the outside libraries it leans on,
// the files it did not index, and the call sites it could not settle.
#include <algorithm>

#include "core/text.h"
#include "murvik/index/queries.h"
#include "murvik/index/sources.h"
#include "murvik/index/tables.h"
#include "strelka2/driver/third_party.h"

namespace murvik {

using tables::get;

namespace {

constexpr size_t kSummaryFilesMax = 40;
constexpr size_t kRowsMax = 60;
constexpr std::string_view kModuleSuffix = "::<module>";

bool absent_or_empty(std::optional<std::string_view> v) { return !v || v->empty(); }

std::string_view file_of(std::string_view id) { return core::text::partition(id, "::").head; }

// Moves `unresolved_imports` out of `table` into `report` and `table` into it as
// `third_party`, each when not empty; true when either was set.
bool put_tables(core::Dict& report, Value table) {
  // The key is popped first so that the emptiness test below sees libraries alone; a table holding
  // just unresolved imports must not produce a third_party entry.
  Value unresolved = table.as_dict().pop("unresolved_imports");
  bool any = false;
  if (!table.as_dict().empty()) {
    report.set("third_party", table);
    any = true;
  }
  if (unresolved.truthy()) {
    report.set("unresolved_imports", unresolved);
    any = true;
  }
  return any;
}

// The first `kRowsMax` of `rows`, and `truncated` with the number left out.
void put_rows(core::Dict& report, const std::vector<Value>& rows) {
  Value shown = Value::new_list();
  for (size_t i = 0; i < rows.size() && i < kRowsMax; ++i) shown.as_list().push_back(rows[i]);
  report.set("unresolved", shown);
  // With 75 rows, 60 are shown and truncated is 15; with 60 or fewer the key is left out.
  if (rows.size() > kRowsMax)
    report.set("truncated", Value(static_cast<int64_t>(rows.size() - kRowsMax)));
}

}  // namespace

Value list_dependencies(const CodeIndex& ix, std::optional<std::string_view> name_or_id) {
  Value report = Value::new_dict();
  core::Dict& d = report.as_dict();
  // An empty name means the same as no name: the report for the whole repo.
  if (absent_or_empty(name_or_id)) {
    // The entries go into a fresh dict because put_tables pops a key from the table it is given,
    // and the index's own table has to stay whole for later calls.
    Value table = Value::new_dict();
    if (ix.third_party.is_dict())
      for (const auto& [key, v] : ix.third_party.as_dict()) table.as_dict().set(key, v);
    if (!put_tables(d, table)) d.set("note", Value("no third-party libraries detected"));
    if (ix.other_files.truthy()) {
      d.set("see_also",
            Value("non-code repo files (images/data/configs/docs) moved to list_unlisted_files"));
    }
    return report;
  }

  Target target = resolve_target(ix, *name_or_id);
  // A name that did not settle on one symbol ends here, with the answer resolve_target prepared
  // for it.
  if (!target.resolved()) return target.answer;
  const std::string id = target.id();
  std::string_view path = file_of(id);
  // Points into ix.raw and stays null when no file record has the target's path. The table is then
  // left empty and the report carries just the target and the note.
  const Value* record = nullptr;
  if (const Value* files = get(ix.raw, "files"); files && files->is_sequence()) {
    for (const Value& f : files->as_list()) {
      const Value* p = get(f, "path");
      if (p && p->is_str() && p->as_str() == path) {
        record = &f;
        break;
      }
    }
  }
  // Only the external calls of the target's own scopes are passed on, while the file record is
  // that of the whole file. The result is thus worked out afresh for the target instead of being
  // filtered from the repo-wide table.
  Value chosen = Value::new_dict();
  for (const std::string& scope : scope_ids_for(ix, id))
    if (const Value* entries = get(ix.external_calls, scope)) chosen.as_dict().set(scope, *entries);
  Value table = Value::new_dict();
  if (record) {
    core::List one;
    one.push_back(*record);
    // The tree's own modules are those of every file, not of this one alone.
    std::vector<std::string_view> paths;
    paths.reserve(ix.imports_by_file.as_dict().size());
    for (const auto& [p, imports] : ix.imports_by_file.as_dict()) paths.push_back(p);
    table = strelka2::build_third_party(one, chosen, strelka2::PythonModules(paths));
  }
  d.set("target", target.brief);
  if (!put_tables(d, table)) d.set("note", Value("no third-party libraries detected for this target"));
  return report;
}

Value list_unlisted_files(const CodeIndex& ix) {
  // The two lists are independent: either may be missing from the report, and the note about an
  // entirely analyzable repo is given only when both are empty.
  const bool files = ix.other_files.truthy(), dirs = ix.skipped_dirs.truthy();
  if (!files && !dirs)
    return Value::new_dict({{"note", Value("every repo file was analyzable -- nothing unlisted")}});
  Value report = Value::new_dict();
  core::Dict& d = report.as_dict();
  if (files) {
    d.set("unlisted_files", ix.other_files);
    Value reasons = Value::new_dict();
    if (ix.unindexed.is_sequence()) {
      for (const Value& row : ix.unindexed.as_list()) {
        const Value* path = get(row, "path");
        // A row without a usable path cannot be keyed, so it is passed over; its file can still
        // appear in unlisted_files, without a reason.
        if (!path || !path->truthy() || !path->is_str()) continue;
        const Value* reason = get(row, "reason");
        // A missing reason reads "None", and an error text follows in parentheses: reason "parse"
        // with error "bad token" gives "parse (bad token)".
        std::string text = reason && reason->is_str() ? reason->as_str() : std::string("None");
        const Value* error = get(row, "error");
        if (error && error->is_str() && !error->as_str().empty()) text += " (" + error->as_str() + ")";
        reasons.as_dict().set(path->as_str(), Value(std::move(text)));
      }
    }
    if (!reasons.as_dict().empty()) d.set("reasons", reasons);
  }
  if (dirs) {
    d.set("excluded_dirs", ix.skipped_dirs);
    d.set("excluded_note", Value("directories the walk deliberately skipped (vendored/build/VCS) -- "
                                 "their contents are not in the map, the file inventory, or "
                                 "tolvar_grep"));
  }
  d.set("note", Value("in the repo but not in the code map. read_source(<path>) reads any unlisted "
                      "file; tolvar_grep searches them."));
  return report;
}

Value list_unresolved_calls(const CodeIndex& ix, std::optional<std::string_view> name_or_id) {
  const core::Dict& table = ix.unlisted_calls.as_dict();
  // An empty table has two meanings, told apart by external_calls: if that is empty too, no calls
  // were indexed; otherwise the calls outside the repo were all matched to libraries.
  if (table.empty()) {
    return Value::new_dict(
        {{"note", Value(ix.external_calls.as_dict().empty()
                            ? "no calls indexed in this session at all -- nothing here to classify"
                            : "no unresolved call sites -- every non-in-repo call had library "
                              "evidence (list_dependencies)")}});
  }
  if (absent_or_empty(name_or_id)) {
    std::vector<std::pair<std::string_view, int64_t>> counts;
    int64_t total = 0;
    for (const auto& [path, rows] : table) {
      int64_t n = static_cast<int64_t>(rows.size());
      counts.emplace_back(path, n);
      // The total is summed over the whole table, so it also counts files that fall past the cap
      // on the list below.
      total += n;
    }
    // Most calls first, ties by path: a.py 3, b.py 5, c.py 3 come out as b.py, a.py, c.py. Sorting
    // before the cut makes the files left out the ones with the fewest calls.
    std::stable_sort(counts.begin(), counts.end(), [](const auto& a, const auto& b) {
      return a.second != b.second ? a.second > b.second : a.first < b.first;
    });
    Value files = Value::new_list();
    for (size_t i = 0; i < counts.size() && i < kSummaryFilesMax; ++i) {
      files.as_list().push_back(Value::new_dict(
          {{"path", Value(counts[i].first)}, {"unresolved_calls", Value(counts[i].second)}}));
    }
    return Value::new_dict(
        {{"files", files},
         {"total_unresolved", Value(total)},
         {"note", Value("call again with a file path or a scope id for its supposed ids + reasons")}});
  }

  const std::string path = core::text::replace(core::text::strip(*name_or_id), "\\", "/");
  // A file path is tried before any name matching, so a file with recorded rows answers directly
  // even if its path would also match symbols. Only this lookup uses the text with slashes turned;
  // resolve_one below gets the name as the caller wrote it.
  if (const Value* rows = table.find(path)) {
    Value report = Value::new_dict();
    core::Dict& d = report.as_dict();
    d.set("file", Value(path));
    put_rows(d, std::vector<Value>(rows->as_list().begin(), rows->as_list().end()));
    d.set("note", Value(std::string(UNRESOLVED_NOTE)));
    return report;
  }

  Value hit = ix.resolve_one(*name_or_id);
  if (hit.is_none()) {
    return Value::new_dict(
        {{"error", Value("no unresolved calls recorded in \"" + path +
                         "\", and no symbol matches " + core::text::repr(*name_or_id) +
                         " either -- call with no argument for the whole-repo per-file summary")}});
  }
  if (CodeIndex::is_ambiguous(hit)) return hit;
  const std::string id = hit.as_dict().find("id")->as_str();
  const core::List& file_rows = CodeIndex::list_under(ix.unlisted_calls, file_of(id));
  // An id such as "pkg/a.py::<module>" stands for its whole file here: it takes every row,
  // including those whose call sits inside a function, which a comparison with "in" could drop.
  const bool module = core::text::endswith(id, kModuleSuffix);
  std::vector<Value> matching;
  if (module) {
    matching.assign(file_rows.begin(), file_rows.end());
  } else {
    // For other symbols a row counts when its "in" is one of the scopes scope_ids_for gives for
    // the id; a row whose "in" is missing or not a string belongs to no scope and is skipped.
    std::vector<std::string> scopes = scope_ids_for(ix, id);
    for (const Value& row : file_rows) {
      const Value* in = get(row, "in");
      if (in && in->is_str() && std::find(scopes.begin(), scopes.end(), in->as_str()) != scopes.end())
        matching.push_back(row);
    }
  }
  Value report = Value::new_dict();
  core::Dict& d = report.as_dict();
  d.set("target", hit);
  put_rows(d, matching);
  // A resolved target without rows is not an error: the report keeps its empty unresolved list,
  // and the note says whether a file or a scope was looked at.
  if (!matching.empty()) {
    d.set("note", Value(std::string(UNRESOLVED_NOTE)));
  } else {
    d.set("note", Value(module ? "no unresolved call sites in this file"
                               : "no unresolved call sites in this scope"));
  }
  return report;
}

}  // namespace murvik

/*
 * Checks the entry path of a traced run and turns the result of such a run into the maps that
 * describe it. execute_from_target gives a text on success and a map with an "error" key
 * otherwise, so its caller tells the two apart by type. The receipt and the repro report both read
 * the run through required_field, where a missing key throws, or field_or_none, where it does not.
 * Both split the program error into a headline and a traceback, and leave out optional keys that
 * would be blank.
 */
#include "murvik/tools/traced_runs.h"

#include <algorithm>
#include <map>

#include "core/fs.h"
#include "core/json.h"
#include "core/paths.h"
#include "core/text.h"
#include "murvik/tools/recorded_values.h"

namespace murvik::tools {

using core::Value;

namespace {

// A value that is not a text counts as blank, so a tail that is None is left out of the reports.
bool blank(const Value& v) { return !v.is_str() || core::text::strip(v.as_str()).empty(); }

// (first line, the rest stripped) of a program error.
std::pair<std::string, std::string> split_error(const Value& error) {
  // An error that is not truthy gives two empty parts, which the callers read as a clean run.
  // "ValueError: x\n  at f" gives "ValueError: x" and "at f". A text that opens with a line feed
  // has an empty first part, which is why callers test both.
  std::string text = error.truthy() ? plain_text(error) : std::string();
  size_t lf = text.find('\n');
  if (lf == std::string::npos) return {text, ""};
  return {text.substr(0, lf), std::string(core::text::strip(text.substr(lf + 1)))};
}

size_t length_of(const Value& list) { return list.is_sequence() ? list.size() : 0; }

}  // namespace

Value execute_from_target(std::string_view root, const Value& path) {
  std::string rel = path.truthy() ? plain_text(path) : std::string();
  std::replace(rel.begin(), rel.end(), '\\', '/');
  // Leading slashes are dropped so that the path is taken relative to the root: "\src\a.py" has
  // become "/src/a.py" above and is "src/a.py" from here on.
  rel = std::string(core::text::lstrip(core::text::strip(rel), "/"));
  auto error = [](std::string text) { return Value::new_dict({{"error", Value(std::move(text))}}); };
  if (rel.empty()) return error("pass `path`: the project-relative .py file to run under the tracer");
  // Root and target go through the same resolving before the containment test, so the test
  // compares two paths of the same form.
  const std::string real_root = core::fs::resolve_path(root);
  const std::string target = core::fs::resolve_path(core::paths::join(root, rel));
  if (!core::fs::is_within(target, real_root)) return error("that path is outside the project");
  // The suffix is compared in lower case, so "RUN.PY" passes; a directory named "x.py" has the
  // right suffix but fails the second test.
  if (core::text::lower(core::paths::suffix(target)) != ".py" ||
      core::fs::path_kind(target) != core::fs::PathKind::file)
    return error("not a runnable .py file: " + rel);
  return Value(target);
}

Value execute_from_receipt(const Value& run, std::string_view saved) {
  // These four keys must be present even when they hold nothing, and they are fetched before the
  // receipt is begun. The lists inside `merged` are optional: one that is missing is counted as 0
  // in the summary.
  const Value& merged = required_field(run, "merged");
  const Value& error = required_field(run, "program_error");
  const Value& changes = required_field(run, "changes");
  const Value& stdout_tail = required_field(run, "stdout_tail");
  auto [first, rest] = split_error(error);
  Value receipt = Value::new_dict();
  auto& r = receipt.as_dict();
  r.set("status", Value(first.empty() && rest.empty() ? "finished cleanly"
                                                      : "program raised: " + first));
  r.set("summary",
        Value(std::to_string(length_of(field_or_none(merged, "collapsed"))) +
              " ambiguous call site(s) resolved by this run, " +
              std::to_string(length_of(field_or_none(merged, "dynamic"))) +
              " runtime-only call(s) observed, " +
              std::to_string(length_of(field_or_none(merged, "confirmed"))) +
              " static edges exercised, " + std::to_string(length_of(field_or_none(merged, "external"))) +
              " external calls (stdlib/third-party)."));
  r.set("changes_since_last_run",
        changes.truthy() ? changes : Value("first recorded run (nothing to compare)"));
  r.set("saved", Value(saved));
  r.set("note", Value("call check_last_execution for the per-call resolution facts + observed values"));
  if (!rest.empty()) r.set("crash_traceback", Value(rest));
  if (!blank(stdout_tail)) r.set("stdout_tail", stdout_tail);
  const Value& stderr_tail = field_or_none(run, "stderr_tail");
  if (!blank(stderr_tail)) r.set("stderr_tail", stderr_tail);
  return receipt;
}

Value repro_report(const Value& run, const Value& enriched,
                   const std::function<std::string(const std::string&)>& norm_path) {
  const std::string root = plain_text(field_or_none(enriched, "root").truthy() ? field_or_none(enriched, "root") : Value(""));
  // Holds (normalised file, qualified name) for the symbols of the enriched map; only the presence
  // of a key matters. Files pass through norm_path because the observed calls are looked up by the
  // tracer's own callee_path, which is used below without further change.
  std::map<std::pair<std::string, std::string>, bool> known;
  const Value& symbols = field_or_none(enriched, "symbols");
  if (symbols.is_dict())
    for (const auto& [id, _] : symbols.as_dict()) {
      std::string sid(id);
      // The last "::" splits the id: "src/a.py::Cart.total" gives the file "src/a.py" and the name
      // "Cart.total". An id without one is skipped.
      size_t at = sid.rfind("::");
      if (at == std::string::npos) continue;
      std::string file = sid.substr(0, at);
      if (!core::paths::is_absolute(file)) file = core::paths::join(root, file);
      known[{norm_path(file), sid.substr(at + 2)}] = true;
    }
  auto [first, rest] = split_error(field_or_none(run, "program_error"));
  Value report = Value::new_dict();
  auto& r = report.as_dict();
  r.set("ran", Value(first.empty() && rest.empty() ? "clean, no exception" : "raised -- " + first));
  std::vector<std::string> lines;
  const Value& observed = required_field(run, "observed");
  if (observed.is_sequence())
    for (const Value& call : observed.as_list()) {
      std::string qual = plain_text(field_or_none(call, "callee_qual"));
      if (!known.count({plain_text(field_or_none(call, "callee_path")), qual})) continue;
      const Value& examples = field_or_none(call, "examples");
      // Only the first example of a call is shown; when that one is empty the call is passed over,
      // whatever later examples hold.
      if (!examples.is_sequence() || examples.size() == 0 || !examples[0].truthy()) continue;
      const Value& ex = examples[0];
      std::string args;
      const Value& a = field_or_none(ex, "args");
      if (a.is_dict())
        for (const auto& [k, v] : a.as_dict()) args += (args.empty() ? "" : ", ") + std::string(k) + "=" + plain_text(v);
      // The part after the last dot names the call: "Cart.total" with the argument n=2 and the
      // result 6 reads "total(n=2) -> 6".
      size_t dot = qual.rfind('.');
      std::string line = (dot == std::string::npos ? qual : qual.substr(dot + 1)) + "(" + args +
                         ") -> " + plain_text(field_or_none(ex, "ret"));
      // Duplicates are judged by the finished line, so the cap of ten counts distinct lines, not
      // observed calls.
      if (std::find(lines.begin(), lines.end(), line) == lines.end()) lines.push_back(line);
      if (lines.size() >= 10) break;
    }
  if (!lines.empty()) {
    Value list = Value::new_list();
    for (std::string& l : lines) list.as_list().push_back(Value(std::move(l)));
    r.set("observed_values", list);
  }
  if (!rest.empty()) r.set("traceback", Value(rest));
  for (std::string_view key : {"stdout_tail", "stderr_tail"})
    if (!blank(field_or_none(run, key))) r.set(key, field_or_none(run, key));
  return report;
}

}  // namespace murvik::tools

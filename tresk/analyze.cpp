/*
 * Routes a file by its suffix to the HTML, CSS or JS scanner, or else looks for markup embedded in
 * other text, and gathers elements, rules and script references into one record. For a directory,
 * each readable candidate is scanned under a budget of its own and ends up in the files map, among
 * the left-out rows, or nowhere if it holds no web content. The cascade then adds to those records
 * before the anchors are built from them.
 */
#include "tresk/analyze.h"

#include <algorithm>

#include "core/paths.h"
#include "core/text.h"
#include "tresk/anchors.h"
#include "tresk/cascade.h"
#include "tresk/css_scanner.h"
#include "tresk/html_scanner.h"
#include "tresk/js_lookups.h"
#include "tresk/python_strings.h"
#include "tresk/web_files.h"

namespace tresk {

namespace {

// Collects the results of one file. Embedded files call region several times on the same object,
// so the lists grow across regions.
struct FileScan {
  int64_t counter = 0;  // element ordinals run on across the file's markup regions
  ScanBudget* budget = nullptr;
  core::Value elements = core::Value::new_list();
  core::Value rules = core::Value::new_list();
  core::Value js_refs = core::Value::new_list();

  static void extend(core::Value& into, const core::Value& from) {
    core::List& dst = into.as_list();
    for (const core::Value& v : from.as_list()) dst.push_back(v);
  }

  // An HTML region can feed all three lists, as the style and script text inside it is scanned
  // with its own base line. A kind other than these three adds nothing.
  void region(std::string_view kind, std::string text, int64_t base_line) {
    if (kind == "html") {
      HtmlScan scan = scan_html(std::move(text), base_line, counter, budget);
      extend(elements, scan.elements);
      for (TextRegion& r : scan.css_regions)
        extend(rules, scan_css(std::move(r.text), r.base_line, budget));
      for (const TextRegion& r : scan.js_regions) extend(js_refs, scan_js(r.text, r.base_line, budget));
    } else if (kind == "css") {
      extend(rules, scan_css(std::move(text), base_line, budget));
    } else if (kind == "js") {
      extend(js_refs, scan_js(text, base_line, budget));
    }
  }
};

}  // namespace

// An empty file gets 2 seconds, 512 KiB gets 3 and 1 MiB gets 4. The cast keeps the division from
// being done in integers.
double parse_budget_seconds(size_t text_bytes) {
  return 2.0 + 2.0 * static_cast<double>(text_bytes) / (1 << 20);
}

ScanBudget file_budget(size_t text_bytes) {
  return ScanBudget(parse_budget_seconds(text_bytes),
                    std::min(core::parse_memory_bound(text_bytes), SCAN_PARSE_MEMORY_MAX));
}

core::Value analyze_file(std::string_view path, std::string source_text, ScanBudget* budget) {
  // Lower-cased so that `.HTML` is routed like `.html`.
  const std::string suffix = core::text::lower(core::paths::suffix(path));
  FileScan scan;
  scan.budget = budget;
  std::string_view source;
  if (suffix == ".html" || suffix == ".htm") {
    source = "html";
    scan.region("html", std::move(source_text), 0);
  } else if (suffix == ".css") {
    source = "css";
    scan.region("css", std::move(source_text), 0);
  } else if (suffix == ".js" || suffix == ".mjs") {
    source = "js";
    scan.region("js", std::move(source_text), 0);
  } else {
    // Any other suffix lands here; the regions bring their own kind and base line.
    source = "embedded";
    std::vector<Region> regions = embedded_regions(std::move(source_text), budget);
    if (regions.empty()) return core::Value();
    for (Region& r : regions) scan.region(r.kind, std::move(r.text), r.base_line);
  }
  // A scan cut short by its budget is dropped whole rather than returned in part. A null budget
  // skips that test.
  if ((budget && budget->exhausted) ||
      (scan.elements.as_list().empty() && scan.rules.as_list().empty() &&
       scan.js_refs.as_list().empty()))
    return core::Value();
  return core::Value::new_dict({{"path", core::Value(path)},
                                {"source", core::Value(source)},
                                {"elements", scan.elements},
                                {"rules", scan.rules},
                                {"js_refs", scan.js_refs}});
}

FileOutcome analyze_read_file(std::string_view path, const std::string& text) {
  // Tested before any scanning, so such a file costs no parse time.
  if (core::text::has_line_longer_than(text, core::text::DATA_BLOB_LINE))
    return {core::Value(), LEFT_OUT_DATA_BLOB};
  ScanBudget budget = file_budget(text.size());
  core::Value ir = analyze_file(path, text, &budget);
  // analyze_file returns no value both for an exhausted budget and for a file without web content;
  // this check tells the two apart.
  if (budget.exhausted) return {core::Value(), LEFT_OUT_PARSE_BUDGET};
  return {std::move(ir), {}};
}

core::Value left_out_row(std::string_view path, std::string_view reason) {
  return core::Value::new_dict({{"path", core::Value(path)}, {"reason", core::Value(reason)}});
}

core::Value make_artifact(std::string_view root, const core::Value& files,
                          const core::Value& unindexed) {
  // Must come before build_anchors, which reads the `effective` maps that this adds to the
  // elements, even though `files` is passed as const.
  compute_cascades(files);
  core::Value artifact = core::Value::new_dict({{"schema", core::Value(SCHEMA)},
                                                {"root", core::Value(core::paths::normalize(root))},
                                                {"files", files},
                                                {"anchors", build_anchors(files)}});
  // The key is left out both for the default none and for an empty list.
  if (unindexed.is_list() && !unindexed.as_list().empty())
    artifact.as_dict().set("unindexed", unindexed);
  return artifact;
}

core::Value analyze_directory(std::string_view root_in) {
  const std::string root(root_in);
  core::Value files = core::Value::new_dict();
  core::Value unindexed = core::Value::new_list();
  // A reference into `files`, so setting a key here fills the value passed on below.
  core::Dict& map = files.as_dict();
  const std::string fs_root = core::paths::normalize(root);
  for (const std::string& rel : candidate_files(root)) {
    // Files are read under the normalised root but recorded by their relative path. One that
    // cannot be read is skipped without a row.
    std::optional<std::string> text = read_text(join_root(fs_root, rel));
    if (!text) continue;
    FileOutcome outcome = analyze_read_file(rel, *text);
    // A reason gives a row and a value gives a map entry; with neither, the file held no web
    // content and leaves no trace.
    if (!outcome.left_out.empty())
      unindexed.as_list().push_back(left_out_row(rel, outcome.left_out));
    else if (!outcome.ir.is_none())
      map.set(rel, outcome.ir);
  }
  return make_artifact(root, files, unindexed);
}

}  // namespace tresk

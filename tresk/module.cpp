// The `tresk` module: converts host objects and calls the native web anchor index.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstdio>

#include "core/pyconv.h"
#include "core/text.h"
#include "tresk/patterns.h"
#include "tresk/tresk.h"

namespace py = pybind11;
using core::Value;

namespace {

// The kind goes over by pointer and length because a string_view need not end in a zero byte.
py::tuple region_tuple(std::string_view kind, const std::string& text, int64_t base) {
  return py::make_tuple(py::str(kind.data(), kind.size()), py::str(text), base);
}

py::list text_regions(const std::vector<tresk::TextRegion>& regions) {
  py::list out;
  for (const tresk::TextRegion& r : regions)
    out.append(py::make_tuple(py::str(r.text), r.base_line));
  return out;
}

py::tuple spec_tuple(const tresk::Specificity& s) { return py::make_tuple(s[0], s[1], s[2]); }

// os.fspath takes a str, bytes or path-like object and raises TypeError for anything else. A bytes
// path then goes through os.fsdecode, so the final conversion starts from a str.
std::string fs_path_text(const py::object& root) {
  py::module_ os = py::module_::import("os");
  py::object p = os.attr("fspath")(root);
  if (py::isinstance<py::bytes>(p)) p = os.attr("fsdecode")(p);
  // A name the host decoded with escapes holds lone surrogates, which a plain cast refuses.
  return core::from_python(p).as_str();
}

// The cascade runs on a converted copy; the effective maps it computes are then set on
// the host's own element records, which the host documents as changed in place.
void compute_cascades_in_place(const py::dict& files) {
  // Converted while the interpreter lock is held; the cascade below then works on native values
  // alone and can run without it.
  Value v = core::from_python(files);
  {
    py::gil_scoped_release release;
    tresk::compute_cascades(v);
  }
  const core::Dict& vfiles = v.as_dict();
  // The loop below pairs the two dicts by position, not by key, so it relies on the copy keeping
  // the order of the host's dict. With unequal counts the pairs could be wrong, and nothing is
  // written back.
  if (vfiles.size() != files.size()) return;
  auto vit = vfiles.begin();
  // Only the nested element dicts are changed in this loop. The keys of `files` stay as they are,
  // which keeps its iteration valid.
  for (auto item : files) {
    const Value& vir = vit->second;
    // Advanced ahead of the checks, so that a file skipped by a `continue` does not shift the
    // pairing of the files after it.
    ++vit;
    const Value* vels = vir.get("elements");
    if (!py::isinstance<py::dict>(item.second) || !vels || !vels->is_sequence()) continue;
    // dict.get answers None for a missing key, which the list-or-tuple check below turns into a
    // skip instead of a KeyError.
    py::object pels = item.second.cast<py::dict>().attr("get")("elements");
    if (!py::isinstance<py::list>(pels) && !py::isinstance<py::tuple>(pels)) continue;
    py::sequence seq = pels.cast<py::sequence>();
    const core::List& els = vels->as_list();
    // Elements are paired by index, up to the end of the shorter sequence.
    for (size_t i = 0; i < els.size() && i < static_cast<size_t>(py::len(seq)); ++i) {
      const Value* eff = els[i].get("effective");
      py::object pel = seq[i];
      // An element without an "effective" map in the copy, or one that is not a dict on the host's
      // side, is left untouched.
      if (eff && py::isinstance<py::dict>(pel))
        pel.cast<py::dict>()["effective"] = core::to_python(*eff);
    }
  }
}

void run_main() {
  py::module_ sys = py::module_::import("sys");
  py::list argv = sys.attr("argv");
  std::vector<std::string> args;
  for (size_t i = 1; i < argv.size(); ++i) args.push_back(core::from_python(argv[i]).as_str());
  // The last path component of argv[0], so "/opt/bin/tresk" gives "tresk"; an empty argv falls
  // back to the fixed name.
  std::string prog =
      argv.size() > 0 ? py::module_::import("os.path").attr("basename")(argv[0]).cast<std::string>()
                      : std::string("tresk");
  std::string out, err;
  int status;
  bool parser_exit = false;
  {
    py::gil_scoped_release release;
    status = tresk::run_command_line(args, prog, out, err, &parser_exit);
  }
  // Texts, not py::str: a name the host decoded with escapes holds lone surrogates.
  if (!out.empty()) sys.attr("stdout").attr("write")(core::to_python(Value(out)));
  if (!err.empty()) sys.attr("stderr").attr("write")(core::to_python(Value(err)));
  // Plain success returns to the caller. A status of 0 with parser_exit set still raises
  // SystemExit(0), so code after the call does not run in that case.
  if (status != 0 || parser_exit) {
    PyErr_SetObject(PyExc_SystemExit, py::int_(status).ptr());
    // Picks up the exception set just above; pybind11 hands it on to the Python caller.
    throw py::error_already_set();
  }
}

}  // namespace

PYBIND11_MODULE(tresk, m) {
  m.doc() = "Web anchor index: HTML, CSS and JavaScript joined by id, class, tag and attribute.";

  py::module_ re = py::module_::import("re");
  auto compile = [&](std::string_view pattern, bool dotall) {
    return dotall ? re.attr("compile")(py::str(pattern.data(), pattern.size()), re.attr("DOTALL"))
                  : re.attr("compile")(py::str(pattern.data(), pattern.size()));
  };
  m.attr("_MIN_EMBED") = tresk::MIN_EMBED;
  py::set web_exts;
  for (const char* e : {".html", ".htm", ".css", ".js", ".mjs"}) web_exts.add(py::str(e));
  m.attr("_WEB_EXTS") = web_exts;
  m.attr("_HTML_TAG") = compile(tresk::patterns::HTML_TAG, true);
  m.attr("_CSS_SHAPE") = compile(tresk::patterns::CSS_SHAPE, true);
  m.attr("_JS_MARKERS") = compile(tresk::patterns::JS_MARKERS, false);
  m.attr("_SEL_TOKEN") = compile(tresk::patterns::SEL_TOKEN, false);
  m.attr("_URL_REF") = compile(tresk::patterns::URL_REF, false);
  // Of these patterns only this one has a "." that DOTALL affects: its (.*?) may cross line feeds,
  // as argument_at's search for the closing quote does.
  m.attr("_JS_QUERY") = compile(tresk::patterns::JS_QUERY, true);
  m.attr("_COMBINATOR") = compile(tresk::patterns::COMBINATOR, false);
  py::dict key_prefix;
  key_prefix["id"] = "#";
  key_prefix["class"] = ".";
  key_prefix["attr"] = "[";
  key_prefix["tag"] = "";
  m.attr("_KEY_PREFIX") = key_prefix;

  m.def(
      "parse_selector",
      [](const std::string& selector) { return core::to_python(tresk::parse_selector(selector)); },
      py::arg("selector"));
  m.def(
      "_parse_inline_style",
      [](const std::string& style_text) {
        return core::to_python(tresk::parse_inline_style(style_text));
      },
      py::arg("style_text"));
  m.def(
      "scan_css",
      [](std::string css_text, int64_t base_line) {
        // Declared outside the inner block so the result outlives it: the lock is taken again at
        // the closing brace, and the conversion to Python objects needs it.
        Value rules;
        {
          py::gil_scoped_release release;
          rules = tresk::scan_css(std::move(css_text), base_line);
        }
        return core::to_python(rules);
      },
      py::arg("css_text"), py::arg("base_line"));
  // The argument is markup text although its keyword is "open_node". Callers may pass it by that
  // keyword, so renaming it would break them.
  m.def(
      "_tag_and_attrs",
      [](std::string open_tag) {
        auto [tag, attrs] = tresk::tag_and_attrs_of_markup(std::move(open_tag));
        return py::make_tuple(py::str(tag), core::to_python(attrs));
      },
      py::arg("open_node"));
  m.def(
      "scan_html",
      [](std::string html_text, int64_t base_line, py::list counter) {
        // The one-item list serves as an in-out integer. With [5] and three elements found, the
        // caller sees [8] afterwards. The scan advances a native copy, since it may not touch the
        // list without the lock.
        int64_t next = counter[0].cast<int64_t>();
        tresk::HtmlScan scan;
        {
          py::gil_scoped_release release;
          scan = tresk::scan_html(std::move(html_text), base_line, next);
        }
        // Written only once the scan has returned; if it throws, the caller's counter keeps its
        // old value.
        counter[0] = py::int_(next);
        return py::make_tuple(core::to_python(scan.elements), text_regions(scan.css_regions),
                              text_regions(scan.js_regions));
      },
      py::arg("html_text"), py::arg("base_line"), py::arg("counter"));
  m.def(
      "scan_js",
      [](const std::string& js_text, int64_t base_line) {
        return core::to_python(tresk::scan_js(js_text, base_line));
      },
      py::arg("js_text"), py::arg("base_line"));

  m.def(
      "_specificity",
      [](const std::vector<std::string>& tokens) {
        // The views borrow from `tokens`, which stays alive until the call returns.
        std::vector<std::string_view> views(tokens.begin(), tokens.end());
        return spec_tuple(tresk::specificity(views));
      },
      py::arg("tokens"));
  m.def(
      "_cascade_groups",
      [](const std::string& selector) {
        py::list out;
        for (const tresk::CascadeGroup& g : tresk::cascade_groups(selector)) {
          // A new dict for each group: the list stores references, so a reused dict would show the
          // last group in every entry.
          py::dict d;
          d["subject"] = py::cast(g.subject);
          d["spec"] = spec_tuple(g.spec);
          d["has_state"] = g.has_state;
          d["has_context"] = g.has_context;
          d["universal"] = g.universal;
          out.append(d);
        }
        return out;
      },
      py::arg("selector"));
  m.def(
      "_matches",
      [](const std::vector<std::string>& subject, const py::dict& el) {
        // A named local, so that the converted element outlives the view passed to the match.
        Value v = core::from_python(el);
        return tresk::matches(subject, tresk::element_view(v));
      },
      py::arg("subject"), py::arg("el"));
  m.def("compute_cascades", &compute_cascades_in_place, py::arg("files"));

  // The return type is spelled out because None and str are different C++ types, from which a
  // lambda cannot deduce one.
  m.def(
      "_anchor_key",
      [](const std::string& kind, const std::string& name) -> py::object {
        std::optional<std::string> key = tresk::anchor_key(kind, name);
        if (!key) return py::none();
        return py::str(*key);
      },
      py::arg("kind"), py::arg("name"));
  m.def(
      "build_anchors",
      [](const py::dict& files) {
        Value v = core::from_python(files);
        Value anchors;
        {
          py::gil_scoped_release release;
          anchors = tresk::build_anchors(v);
        }
        return core::to_python(anchors);
      },
      py::arg("files"));

  m.def(
      "_string_content", [](const std::string& text) { return tresk::string_content(text); },
      py::arg("text"));
  m.def(
      "_classify_region",
      [](const std::string& text) -> py::object {
        std::optional<std::string_view> kind = tresk::classify_region(text);
        if (!kind) return py::none();
        // The view points at a string literal inside classify_region, so it is still valid here.
        return py::str(kind->data(), kind->size());
      },
      py::arg("text"));
  m.def(
      "_embedded_regions",
      [](std::string source_text) {
        std::vector<tresk::Region> regions;
        {
          py::gil_scoped_release release;
          // Runs without a budget. Literals of 32 bytes or fewer, quotes included, are passed
          // over, and a parse that yields no tree gives an empty list.
          regions = tresk::embedded_regions(std::move(source_text));
        }
        py::list out;
        for (const tresk::Region& r : regions)
          out.append(region_tuple(r.kind, r.text, r.base_line));
        return out;
      },
      py::arg("source_text"));

  m.def(
      "analyze_file",
      [](const std::string& path, std::string source_text) {
        Value ir;
        // Must come before the call below, which moves source_text away and with it the size the
        // budget is based on.
        tresk::ScanBudget budget = tresk::file_budget(source_text.size());
        {
          py::gil_scoped_release release;
          ir = tresk::analyze_file(path, std::move(source_text), &budget);
        }
        // Not "no web content": the text could not be scanned at a bounded cost.
        if (budget.exhausted) {
          const std::string head = core::text::repr(path) + " was not scanned: ";
          // The flags tell which limit was hit. Time has no flag tested here, so it is what
          // remains when neither records nor memory ran over.
          if (budget.over_records) {
            PyErr_SetString(PyExc_MemoryError,
                            (head + "it holds more than " + std::to_string(tresk::FILE_RECORDS_MAX) +
                             " rules, elements and DOM lookups")
                                .c_str());
          } else if (budget.over_memory) {
            // Shifting by 20 turns bytes into whole megabytes: a limit of 512 << 20 is reported as
            // 512.
            PyErr_SetString(PyExc_MemoryError,
                            (head + "its parses needed more than " +
                             std::to_string(budget.max_bytes >> 20) + " MB")
                                .c_str());
          } else {
            char limit[32];
            // One decimal, so 2.5 prints as "2.5" where std::to_string would give "2.500000".
            std::snprintf(limit, sizeof limit, "%.1f", budget.seconds);
            PyErr_SetString(PyExc_TimeoutError,
                            (head + "its parses ran past their budget of " + limit +
                             " s of processor time")
                                .c_str());
          }
          throw py::error_already_set();
        }
        return core::to_python(ir);
      },
      py::arg("path"), py::arg("source_text"));
  m.def(
      "analyze_directory",
      [](const py::object& root) {
        // Resolved before the lock is released, because it calls into Python's os module.
        const std::string path = fs_path_text(root);
        Value artifact;
        {
          py::gil_scoped_release release;
          artifact = tresk::analyze_directory(path);
        }
        return core::to_python(artifact);
      },
      py::arg("root"));
  m.def("_main", &run_main);
}

/*
 * Judges a freshly written file by comparing the parse errors of its text with those of the text
 * before the edit. Python goes through the host's compile hook and then to the web-language
 * regions embedded in it; other known suffixes go straight to their tree-sitter grammar. Each text
 * is reduced to a Census keyed by kind of error, and the first key whose count has grown supplies
 * the message and line. The census of the earlier text may run on another thread while the calling
 * thread handles the later one.
 */
#include "editor/parse_check.h"

#include <future>
#include <memory>
#include <system_error>

#include "core/workers.h"
#include "editor/errors.h"
#include "editor/file_text.h"
#include "languages/tables.h"
#include "tresk/python_strings.h"

namespace editor {

namespace {

bool is_error_node(const core::Node& n) { return n.is_missing() || n.is_error(); }

long line_of(const core::Node& n) { return static_cast<long>(n.start_point().row) + 1; }

// A failed parse (unknown grammar, the runtime giving up) is a null tree.
std::unique_ptr<core::Tree> parse(std::string_view language, std::string_view text) {
  return core::Tree::parse(language, std::string(text));
}

// `f` on a thread of its own when more than one may run (else, or with no thread to be
// had, when its result is asked for).
template <class F>
auto beside(F f) -> std::future<decltype(f())> {
  // `f` is handed over as an lvalue and therefore copied, so it is still intact for the deferred
  // fallback when the system refuses a thread.
  if (core::worker_count_or_one() > 1) {
    try {
      return std::async(std::launch::async, f);
    } catch (const std::system_error&) {
    }
  }
  return std::async(std::launch::deferred, f);
}

std::string delta_message(std::string_view lang, std::string_view what, long line) {
  return std::string(lang) + " " + std::string(what) + " (line " + std::to_string(line) + ")";
}

}  // namespace

std::optional<std::string_view> native_language(std::string_view ext) {
  if (const languages::Name* lang = languages::EXTENSION_TO_LANGUAGE.find(ext)) return *lang;
  for (const auto& [suffix, lang] : WEB_EXT_LANG)
    if (suffix == ext) return lang;
  return std::nullopt;
}

std::string_view error_what(const core::Node& node) {
  return node.is_missing() ? "missing bracket/token" : "unexpected syntax";
}

core::Node first_error_node(const core::Node& node) {
  core::Node found;
  core::walk(node, [&](const core::Node& n, size_t) {
    // Returning false only keeps the walk from descending, so visits to later siblings may still
    // come; this test stops them from replacing the first hit.
    if (found) return false;
    if (is_error_node(n)) {
      found = n;
      return false;
    }
    return n.has_error();
  });
  return found;
}

void all_error_nodes(const core::Node& node, std::vector<core::Node>& out) {
  core::walk(node, [&](const core::Node& n, size_t) {
    if (is_error_node(n)) {
      out.push_back(n);
      // Not descending here makes a broken stretch count once, however many error nodes are nested
      // inside it.
      return false;
    }
    return n.has_error();
  });
}

std::optional<std::pair<long, std::string>> treesitter_error(std::string_view language,
                                                             std::string_view text) {
  std::unique_ptr<core::Tree> tree = parse(language, text);
  if (!tree) return std::nullopt;
  core::Node root = tree->root();
  if (!root.has_error()) return std::nullopt;
  try {
    core::Node hit = first_error_node(root);
    if (!hit) return std::nullopt;
    return std::make_pair(line_of(hit), std::string(error_what(hit)));
  } catch (const core::DepthError&) {
    // A tree too deep to walk gives no value, the same answer as a clean one, so callers treat it
    // as nothing to report.
    return std::nullopt;
  }
}

Census<std::string> treesitter_error_counts(std::string_view language, std::string_view text) {
  Census<std::string> census;
  std::unique_ptr<core::Tree> tree = parse(language, text);
  if (!tree || !tree->root().has_error()) return census;
  std::vector<core::Node> nodes;
  try {
    all_error_nodes(tree->root(), nodes);
  } catch (const core::DepthError&) {
    // The nodes gathered before the depth limit are dropped: a partial count set against a full
    // one would show a false rise or hide a real one.
    return {};
  }
  for (const core::Node& n : nodes) census.add(std::string(error_what(n)), line_of(n));
  return census;
}

Census<WebKey> web_error_counts(std::string_view text) {
  Census<WebKey> census;
  std::vector<tresk::Region> regions;
  try {
    regions = tresk::embedded_regions(std::string(text));
  } catch (const std::exception&) {
    return census;
  }
  for (const tresk::Region& region : regions) {
    std::optional<std::string_view> lang;
    for (const auto& [kind, grammar] : WEB_KIND_LANG)
      if (kind == region.kind) lang = grammar;
    if (!lang) continue;
    std::optional<std::pair<long, std::string>> err = treesitter_error(*lang, region.text);
    if (!err) continue;
    census.add({std::string(*lang), err->second}, static_cast<long>(region.base_line) + err->first);
  }
  return census;
}

std::optional<std::string> syntax_check(const Host& host, const std::string& abs_path,
                                        const std::optional<std::string>& before_text) {
  std::string after;
  try {
    after = read_text(abs_path);
  } catch (const OsError&) {
    return std::nullopt;
  }
  const std::string ext = suffix_lower(abs_path);
  if (ext == ".py") {
    // A compile failure is final and is returned before any region work; without the hook the
    // check goes on to the embedded regions alone.
    if (host.compile_python)
      if (std::optional<std::string> failure = host.compile_python(after, abs_path)) return failure;
    if (!before_text) return "ok";
    // No stretch of the whole text looks like markup, script or style, so no string in it
    // can: the grammar's parse, which is quadratic in a run of comment lines after a
    // statement, is not needed to say so.
    if (!tresk::classify_region(after)) return "ok";
    // The text before is read beside the text after, in case the after has errors.
    std::future<Census<WebKey>> before_run =
        beside([&before_text] { return web_error_counts(*before_text); });
    Census<WebKey> now = web_error_counts(after);
    // This return may leave before_run unread. A deferred task then never runs, while a threaded
    // one is waited for in the future's destructor, so its reference to before_text does not
    // outlive the call.
    if (now.counts.empty()) return "ok";
    Census<WebKey> then = before_run.get();
    for (size_t i = 0; i < now.counts.size(); ++i) {
      const auto& [key, n] = now.counts[i];
      if (n > then.count(key))
        return "embedded " + delta_message(key.first, key.second, now.sample[i]);
    }
    return "ok";
  }
  std::optional<std::string_view> lang = native_language(ext);
  if (!lang) return std::nullopt;
  // With no earlier text there is nothing to cancel against, so the first error node decides.
  if (!before_text) {
    std::optional<std::pair<long, std::string>> err = treesitter_error(*lang, after);
    if (!err) return "ok";
    return delta_message(*lang, err->second, err->first);
  }
  std::future<Census<std::string>> before_run =
      beside([lang, &before_text] { return treesitter_error_counts(*lang, *before_text); });
  Census<std::string> now = treesitter_error_counts(*lang, after);
  if (now.counts.empty()) return "ok";
  Census<std::string> then = before_run.get();
  for (size_t i = 0; i < now.counts.size(); ++i) {
    const auto& [what, n] = now.counts[i];
    if (n > then.count(what)) return delta_message(*lang, what, now.sample[i]);
  }
  return "ok";
}

}  // namespace editor

/*
 * Reads import statements as text, for two purposes. parse_import_targets returns the modules or
 * paths a statement mentions, which the resolver looks up, while the binding parsers return the
 * local names it introduces. Both depend on the language's row in IMPORT_CONFIG: `strategy`
 * selects the target parser, and `bindings` the function that import_bindings_parser hands out.
 * Nothing is kept between calls apart from regexes compiled on first use, and a statement that
 * fits no rule gives an empty result.
 */
#include "strelka2/resolve/import_targets.h"

#include <memory>

#include "core/regex.h"
#include "core/text.h"
#include "languages/tables.h"

namespace strelka2 {
namespace {

namespace text = core::text;

struct Patterns {
  // A body-less module declaration, optionally public or restricted-public.
  core::Regex rust_mod{R"((?:pub(?:\([^)]*\))?\s+)?mod\s+(\w+)\s*;?\s*$)"};
  // Differs from rust_mod in accepting leading blanks, because parse_rust_import passes its source
  // unstripped.
  core::Regex rust_mod_ws{R"(\s*(?:pub(?:\([^)]*\))?\s+)?mod\s+(\w+)\s*;?\s*$)"};
  // Anchored at the end, so the semicolon has to be gone before it is applied.
  core::Regex rust_brace_tail{R"(::\{[^}]*\}$)"};
  core::Regex rust_as{R"(\s+as\s+)"};
  core::Regex js_as{R"(([\w$]+)\s+as\s+([\w$]+)$)"};
  core::Regex js_colon{R"(([\w$]+)\s*:\s*([\w$]+)$)"};
  core::Regex js_name{R"([\w$]+)"};
  core::Regex js_require{R"((?:(?:const|let|var)\s+)?(.+?)\s*=\s*require\s*\()"};
  core::Regex js_namespace{R"(\*\s+as\s+([\w$]+))"};
  core::Regex js_braces{R"(\{([^}]*)\})"};
};

const Patterns& patterns() {
  static const Patterns p;
  return p;
}

// The compiled pattern of an IMPORT_CONFIG row; the rows share a handful of texts.
const core::Regex& row_regex(std::string_view pattern) {
  struct Compiled {
    std::string_view text;
    std::unique_ptr<core::Regex> regex;
  };
  // Built on the first call from the whole table; rows repeating a text reuse the regex already
  // made.
  static const std::vector<Compiled> compiled = [] {
    std::vector<Compiled> out;
    for (const auto& entry : languages::IMPORT_CONFIG) {
      const languages::ImportRow& row = *entry.value;
      if (!row.params || !row.params->pattern) continue;
      std::string_view t = *row.params->pattern;
      bool known = false;
      for (const Compiled& c : out) known = known || c.text == t;
      if (!known) out.push_back({t, std::make_unique<core::Regex>(t)});
    }
    return out;
  }();
  for (const Compiled& c : compiled)
    if (c.text == pattern) return *c.regex;
  // Rows only ever hold the texts compiled above.
  static const core::Regex never{R"((?!))"};
  // Matches nothing, so an unknown text gives no targets.
  return never;
}

bool only_dots(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c != '.') return false;
  return true;
}

std::string_view remove_prefix(std::string_view s, std::string_view prefix) {
  return text::startswith(s, prefix) ? s.substr(prefix.size()) : s;
}

// With a module of dots alone, the imported names are the modules: `from . import a, b as c` gives
// .a and .b. With a named module they may be plain attributes, so `from .pkg import thing` gives
// just .pkg.
std::vector<std::string> python_targets(std::string_view s) {
  std::vector<std::string> out;
  if (text::startswith(s, "from ")) {
    text::Parts3 p = text::partition(s.substr(5), " import ");
    std::string_view module = text::strip(p.head);
    if (only_dots(module) && !p.tail.empty()) {
      std::string_view names = text::strip(text::strip(p.tail), "()");
      for (std::string_view piece : text::split(names, ",")) {
        std::string_view name = text::strip(text::partition(piece, " as ").head);
        if (!name.empty()) out.push_back(std::string(module) + std::string(name));
      }
      return out;
    }
    if (!module.empty()) out.emplace_back(module);
    return out;
  }
  if (text::startswith(s, "import ")) {
    for (std::string_view piece : text::split(s.substr(7), ",")) {
      std::string_view name = text::strip(text::partition(piece, " as ").head);
      if (!name.empty()) out.emplace_back(name);
    }
  }
  return out;
}

std::vector<std::string> quoted_targets(std::string_view s, const languages::ImportParams& p) {
  std::vector<std::string> out;
  if (!p.pattern) return out;
  const core::Regex& re = row_regex(*p.pattern);
  // Group 1 of the row's pattern is the target. With `all` set each match adds one, so a grouped
  // statement can give several; otherwise the first match alone counts.
  if (p.all.value_or(false)) {
    re.finditer(s, [&](const core::Match& m) {
      out.emplace_back(m.group(1));
      return true;
    });
  } else if (core::Match m = re.search(s)) {
    out.emplace_back(m.group(1));
  }
  return out;
}

std::vector<std::string> path_targets(std::string_view s, const languages::ImportParams& p) {
  std::string_view t = s;
  // Prefixes come off in list order, each at most once, so a list of "import " and "static " would
  // reduce `import static a.B` to a.B.
  if (p.prefixes)
    for (std::string_view prefix : *p.prefixes) t = remove_prefix(t, prefix);
  t = text::strip(text::rstrip(t, p.suffix.value_or("")));
  // For an alias such as `F = Acme.Helpers`, the part after the sign is the target.
  if (p.alias_eq.value_or(false)) {
    text::Parts3 eq = text::partition(t, " = ");
    if (!eq.sep.empty()) t = text::strip(eq.tail);
  }
  if (t.empty()) return {};
  return {std::string(t)};
}

std::vector<std::string> rust_targets(std::string_view source) {
  const Patterns& pat = patterns();
  std::string_view s = text::strip(source);
  // A module declaration yields its bare name, which the resolver turns into a file name. The
  // steps below handle `use`.
  if (core::Match m = pat.rust_mod.match(s)) return {std::string(m.group(1))};
  s = remove_prefix(s, "pub ");
  s = remove_prefix(s, "use ");
  s = text::strip(text::rstrip(s, ";"));
  // This and the next two steps cut down to the path before the imported items: a::{b, c}, `a as
  // b` and a::* each leave a.
  std::string t = pat.rust_brace_tail.sub("", s);
  if (core::Match m = pat.rust_as.search(t)) t.resize(static_cast<size_t>(m.start()));
  if (text::endswith(t, "::*")) t.resize(t.size() - 3);
  if (t.empty()) return {};
  return {std::move(t)};
}

}  // namespace

// A language without a row gives no targets. A row without params is read with empty ones, so the
// parsers need no null check.
std::vector<std::string> parse_import_targets(std::string_view source, std::string_view language) {
  const languages::ImportRow* const* row = languages::IMPORT_CONFIG.find(language);
  if (!row) return {};
  const languages::ImportRow& r = **row;
  static const languages::ImportParams kNoParams{};
  const languages::ImportParams& params = r.params ? *r.params : kNoParams;
  if (r.strategy == "python") return python_targets(source);
  if (r.strategy == "quoted") return quoted_targets(source, params);
  if (r.strategy == "path") return path_targets(source, params);
  if (r.strategy == "rust_use") return rust_targets(source);
  return {};
}

// Pairs hold the local name first and the exported one second: `{a as b, c: d, e}` gives (b, a),
// (d, c) and (e, e). The colon form comes from require destructuring. Pieces of another shape,
// such as ...rest, are left out.
std::vector<BoundPair> parse_js_brace(std::string_view brace) {
  const Patterns& pat = patterns();
  std::string_view t = text::rstrip(text::lstrip(text::strip(brace), "{"), "}");
  std::vector<BoundPair> out;
  for (std::string_view raw : text::split(t, ",")) {
    std::string_view piece = text::strip(raw);
    if (piece.empty()) continue;
    if (core::Match m = pat.js_as.match(piece)) {
      out.emplace_back(m.group(2), m.group(1));
    } else if (core::Match c = pat.js_colon.match(piece)) {
      out.emplace_back(c.group(2), c.group(1));
    } else if (pat.js_name.fullmatch(piece)) {
      out.emplace_back(piece, piece);
    }
  }
  return out;
}

ImportBinding parse_js_import(std::string_view source) {
  const Patterns& pat = patterns();
  ImportBinding out;
  std::string_view s = text::strip(text::rstrip(text::strip(source), ";"));
  // Tried first because a require line does not start with "import ". `const {a} = require('x')`
  // captures {a} as the left side; a plain name there becomes the alias.
  if (core::Match m = pat.js_require.match(s)) {
    std::string_view lhs = text::strip(m.group(1));
    if (text::startswith(lhs, "{")) {
      out.names = parse_js_brace(lhs);
    } else if (pat.js_name.fullmatch(lhs)) {
      out.alias = std::string(lhs);
    }
    return out;
  }
  if (!text::startswith(s, "import ")) return out;
  std::string_view clause = text::strip(text::partition(s.substr(7), " from ").head);
  if (core::Match m = pat.js_namespace.search(clause)) out.alias = std::string(m.group(1));
  if (core::Match m = pat.js_braces.search(clause)) {
    std::string brace = "{";
    brace.append(m.group(1));
    brace += '}';
    out.names = parse_js_brace(brace);
  }
  // What precedes the first brace and comma is the default name: `D, {a}` gives D.
  std::string_view head = text::strip(text::partition(text::partition(clause, "{").head, ",").head);
  if (!head.empty() && head.front() != '*' && pat.js_name.fullmatch(head))
    out.alias = std::string(head);
  return out;
}

ImportBinding parse_python_import(std::string_view s) {
  ImportBinding out;
  // Binds one module: `import a.b as c` gives the alias c, `import a.b` the whole a.b. A comma
  // list ends in an empty binding.
  if (text::startswith(s, "import ") && s.find(',') == std::string_view::npos) {
    text::Parts3 p = text::partition(s.substr(7), " as ");
    out.alias = std::string(text::strip(p.tail.empty() ? p.head : p.tail));
    return out;
  }
  if (!text::startswith(s, "from ")) return out;
  text::Parts3 p = text::partition(s, " import ");
  if (p.sep.empty()) return out;
  std::string_view names = text::strip(text::strip(p.tail), "()");
  // A wildcard does not spell out what it binds, so `names` stays empty.
  if (names.find('*') != std::string_view::npos) return out;
  for (std::string_view raw : text::split(names, ",")) {
    // `(x as y, z)` yields (y, x) and (z, z), in the same order as parse_js_brace.
    text::Parts3 piece = text::partition(text::strip(raw), " as ");
    std::string_view orig = text::strip(piece.head);
    std::string_view local = text::strip(piece.tail);
    if (!orig.empty()) out.names.emplace_back(local.empty() ? orig : local, orig);
  }
  return out;
}

ImportBinding parse_rust_import(std::string_view source) {
  ImportBinding out;
  // Binds a name for `mod foo;` alone; a `use` declaration returns an empty binding.
  if (core::Match m = patterns().rust_mod_ws.match(source)) out.alias = std::string(m.group(1));
  return out;
}

// Returns nullptr for a language with no row, no tag or an unknown tag, so the result must be
// checked before it is called.
ImportBindingsParser import_bindings_parser(std::string_view language) {
  const languages::ImportRow* const* row = languages::IMPORT_CONFIG.find(language);
  if (!row || !(*row)->bindings) return nullptr;
  std::string_view tag = *(*row)->bindings;
  if (tag == "python") return &parse_python_import;
  if (tag == "js") return &parse_js_import;
  if (tag == "rust") return &parse_rust_import;
  return nullptr;
}

}  // namespace strelka2

/*
 * Turns CSS carried in string literals into records in two separate steps. find_embedded_css walks
 * a syntax tree and gives text blocks, each with the 0-based row where it begins.
 * _extract_css_rules parses one block with the CSS grammar and adds that row to its own rows, so a
 * block's base_line has to travel with its text for the reported lines to fit the outer source.
 * The compiled patterns and CSS symbol sets are built on first use and then shared read-only. The
 * to_value overloads turn either result into core::Value data.
 */
#include "strelka2/collect/css_in_strings.h"

#include <memory>

#include "core/regex.h"
#include "core/text.h"
#include "strelka2/collect/node_types.h"
#include "strelka2/constants.h"
#include "tresk/python_strings.h"

namespace strelka2 {

namespace {

struct CssPatterns {
  core::Regex style_block{STYLE_BLOCK_RE_PATTERN, core::re::DOTALL};
  core::Regex js_markers{JS_MARKERS_RE_PATTERN};
  // The lazy match ends at the first closing mark, so two comments are not joined into one, and
  // DOTALL lets a comment span lines.
  core::Regex comment{"/\\*.*?\\*/", core::re::DOTALL};
  core::Regex splice_marker{"^__[A-Z0-9_]+__\\s+"};
};

const CssPatterns& patterns() {
  static const CssPatterns p;
  return p;
}

struct StringVocabulary {
  StringVocabulary(std::string_view, const TSLanguage* g)
      : grammar(g), string(SymbolSet::one(g, "string")) {}
  const TSLanguage* grammar;
  SymbolSet string;
};

struct CssGrammar {
  // Must stay the first member: the initialisers below read it, and members are initialised in
  // order of declaration.
  const TSLanguage* grammar = grammars::grammar("css");
  SymbolSet rule_set = SymbolSet::one(grammar, "rule_set");
  SymbolSet block = SymbolSet::one(grammar, "block");
  SymbolSet declaration = SymbolSet::one(grammar, "declaration");
  SymbolSet selector = SymbolSet::where(grammar, [](std::string_view t) {
    return t.find("selector") != std::string_view::npos;
  });
};

const CssGrammar& css_grammar() {
  static const CssGrammar g;
  return g;
}

// Moves i past one whole character whatever the answer, which is what lets css_rule_shape's loop
// advance. The caller must ensure i < s.size().
bool is_word_or_hyphen(std::string_view s, size_t& i) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) {
    ++i;
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
           c == '_' || c == '-';
  }
  return core::text::isalnum_cp(core::text::next_cp(s, i));
}

// After an opening brace: a colon, then a semicolon, both before the next brace.
bool declaration_follows(std::string_view s, size_t i) {
  bool colon = false;
  for (; i < s.size(); ++i) {
    char c = s[i];
    if (c == '{' || c == '}') return false;
    if (c == ':') colon = true;
    else if (c == ';' && colon) return true;
  }
  return false;
}

// Uses the first selector-like child and the first block child; a missing one leaves the selector
// or the declarations empty. The caller lends kids as a reusable buffer, cleared on each call.
CssRule read_rule(const CssGrammar& g, const core::Node& n, int64_t base_line,
                  std::vector<core::Node>& kids) {
  const CssPatterns& p = patterns();
  CssRule rule;
  kids.clear();
  n.for_each_child([&](const core::Node& c) { kids.push_back(c); });
  core::Node selector, block;
  for (const core::Node& c : kids) {
    if (!selector && g.selector.has(c)) selector = c;
    if (!block && g.block.has(c)) block = c;
  }
  std::string raw = selector ? selector.text() : std::string();
  // A comment becomes a blank rather than nothing, so the words on both sides stay apart; collapse
  // then shrinks the run.
  std::string cleaned = p.comment.sub(" ", raw);
  std::string_view stripped = core::text::strip(cleaned);
  // Drops one leading placeholder: "__SLOT__ .x" becomes ".x".
  if (core::Match m = p.splice_marker.match(stripped)) stripped.remove_prefix(static_cast<size_t>(m.end()));
  rule.selector = core::text::collapse(stripped);
  if (block) {
    block.for_each_child([&](const core::Node& c) {
      if (!g.declaration.has(c)) return;
      std::string text = core::text::collapse(c.text());
      // Only the first colon splits, so "font: 1px/2 a:b;" gives the property "font" and the value
      // "1px/2 a:b".
      core::text::Parts3 parts = core::text::partition(text, ":");
      std::string_view property = core::text::strip(parts.head);
      std::string_view value =
          core::text::strip(core::text::rstrip(core::text::strip(parts.tail), ";"));
      if (parts.sep.empty() || property.empty()) return;
      rule.declarations.push_back(CssDeclaration{
          std::string(property), std::string(core::text::cp_prefix(value, CSS_VALUE_MAX_CHARS)),
          base_line + c.start_point().row + 1});
    });
  }
  rule.selector = std::string(core::text::cp_prefix(rule.selector, CSS_SELECTOR_MAX_CHARS));
  rule.line = base_line + n.start_point().row + 1;
  rule.end_line = base_line + n.end_point().row + 1;
  return rule;
}

}  // namespace

// Stays linear because the lookahead from a brace stops at the next brace, so a stretch of text is
// read at most twice. In "a;{color:red;}" the semicolon clears the word before the brace, so no
// lookahead starts and the answer is false.
bool css_rule_shape(std::string_view s) {
  bool word = false;  // a word character since the last "{", "}" or ";"
  size_t i = 0;
  while (i < s.size()) {
    char c = s[i];
    if (c == '{') {
      if (word && declaration_follows(s, i + 1)) return true;
      word = false;
      ++i;
    } else if (c == '}' || c == ';') {
      word = false;
      ++i;
    } else if (is_word_or_hyphen(s, i)) {
      word = true;
    }
  }
  return false;
}

std::vector<CssBlock> find_embedded_css(const core::Node& root, std::string_view) {
  std::vector<CssBlock> out;
  if (!root) return out;
  std::unique_ptr<StringVocabulary> scratch;
  const StringVocabulary& v =
      vocabulary_of_grammar<StringVocabulary>(root.tree()->language(), scratch);
  const CssPatterns& p = patterns();
  auto is_string = [&](TSSymbol s) { return v.string.has(s); };
  // String nodes nested inside other strings, as in an f-string's braces, are visited too and
  // judged on their own text.
  core::walk_where(root, is_string, [&](const core::Node& n, size_t) {
    if (n.end_byte() - n.start_byte() <= CSS_STRING_MIN_BYTES) return;
    std::string text = tresk::string_content(n.text());
    int64_t s_line = n.start_point().row;
    bool styled = false;
    p.style_block.finditer(text, [&](const core::Match& m) {
      styled = true;
      std::string_view head(text.data(), static_cast<size_t>(m.start(1)));
      out.push_back(CssBlock{std::string(m.group(1)),
                             s_line + static_cast<int64_t>(core::text::count(head, "\n"))});
      return true;
    });
    // Reached only without a style element, so a text is never reported both in parts and whole.
    // Comments are removed first so that script markers inside them do not disqualify the sheet.
    if (!styled && css_rule_shape(text) && !p.js_markers.contains(p.comment.sub("", text)))
      out.push_back(CssBlock{std::move(text), s_line});
  });
  return out;
}

std::vector<CssRule> _extract_css_rules(std::string_view css_text, int64_t base_line) {
  std::vector<CssRule> out;
  const CssGrammar& g = css_grammar();
  std::unique_ptr<core::Tree> tree = core::Tree::parse("css", std::string(css_text));
  if (!tree) return out;
  std::vector<core::Node> kids;
  // Returning true keeps the walk going below a rule set, so "a { b: c; .d { e: f; } }" gives a
  // rule for "a" and one for ".d". The outer rule takes just the declarations directly in its own
  // block.
  core::walk(tree->root(), [&](const core::Node& n, size_t) {
    if (g.rule_set.has(n)) {
      CssRule rule = read_rule(g, n, base_line, kids);
      if (!rule.selector.empty()) out.push_back(std::move(rule));
    }
    return true;
  });
  return out;
}

core::Value to_value(const CssBlock& b) {
  return core::Value::new_tuple({core::Value(b.css_text), core::Value(static_cast<long long>(b.base_line))});
}

core::Value to_value(const CssRule& r) {
  core::Value decls = core::Value::new_list();
  for (const CssDeclaration& d : r.declarations)
    decls.as_list().push_back(core::Value::new_dict({{"property", core::Value(d.property)},
                                                     {"value", core::Value(d.value)},
                                                     {"line", core::Value(static_cast<long long>(d.line))}}));
  return core::Value::new_dict({{"selector", core::Value(r.selector)},
                                {"line", core::Value(static_cast<long long>(r.line))},
                                {"end_line", core::Value(static_cast<long long>(r.end_line))},
                                {"declarations", decls}});
}

}  // namespace strelka2

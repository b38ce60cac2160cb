/*
 * Reads selectors with a flat tokenizer rather than a full grammar: selector_tokens asks token_at
 * for a length at each position and steps over what matches nothing, such as spaces and commas.
 * parse_selector then folds the tokens into targets, carrying a combinator forward to the target
 * after it. Inline style text takes a separate path, cut at semicolons and then at a colon.
 */
#include "tresk/selectors.h"

#include "core/text.h"
#include "tresk/charclass.h"

namespace tresk {

namespace {

constexpr size_t kStyleValueCap = 100;

// Length of the token that starts at byte i, or 0 when no alternative matches there.
// The alternatives are tried in the pattern's order; none needs backtracking beyond what
// is written here because each run is followed by a character outside its class.
size_t token_at(std::string_view s, size_t i) {
  const size_t n = s.size();
  const char c = s[i];
  if (c == ':') {
    size_t j = i + 1;
    if (j < n && s[j] == ':') ++j;
    size_t w = chars::word_run(s, j);
    if (w == 0) return 0;
    j += w;
    // ":not(.a)" is one token, so ".a" yields no target of its own. Without a closing parenthesis
    // the token ends at ":not" and scanning resumes at the "(".
    if (j < n && s[j] == '(') {
      size_t close = s.find(')', j + 1);
      if (close != std::string_view::npos) j = close + 1;
    }
    return j - i;
  }
  if (c == '.' || c == '#') {
    size_t w = chars::word_run(s, i + 1);
    return w == 0 ? 0 : w + 1;
  }
  if (c == '[') {
    size_t close = s.find(']', i + 1);
    return close == std::string_view::npos ? 0 : close + 1 - i;
  }
  if (c == '>' || c == '+' || c == '~' || c == '*') return 1;
  return chars::word_run(s, i);
}

core::Value target(const char* kind, std::string_view name, const core::Value& combinator) {
  return core::Value::new_dict(
      {{"kind", core::Value(kind)}, {"name", core::Value(name)}, {"combinator", combinator}});
}

}  // namespace

void selector_tokens(std::string_view s, std::vector<std::string_view>& out) {
  size_t i = 0;
  while (i < s.size()) {
    size_t len = token_at(s, i);
    if (len == 0) {
      chars::next(s, i);
      continue;
    }
    // The tokens are views into s, so the caller's text must outlive them.
    out.push_back(s.substr(i, len));
    i += len;
  }
}

std::string_view attribute_token_name(std::string_view token) {
  if (token.empty() || token[0] != '[') return {};
  size_t j = 1 + chars::space_run(token, 1);
  return token.substr(j, chars::word_run(token, j));
}

core::Value parse_selector(std::string_view selector) {
  core::Value result = core::Value::new_list();
  core::List& items = result.as_list();
  std::vector<std::string_view> tokens;
  selector_tokens(selector, tokens);
  core::Value pending;  // the combinator waiting for the next target
  for (std::string_view tok : tokens) {
    const char c = tok[0];
    if (tok.size() == 1 && (c == '>' || c == '+' || c == '~')) {
      pending = core::Value(tok);
      continue;
    }
    // The universal selector yields no target and drops a waiting combinator: in "a > *.b" the
    // class b gets an empty one.
    if (tok == "*") {
      pending = core::Value();
      continue;
    }
    if (c == '#') {
      items.push_back(target("id", tok.substr(1), pending));
    } else if (c == '.') {
      items.push_back(target("class", tok.substr(1), pending));
    } else if (c == '[') {
      std::string_view name = attribute_token_name(tok);
      // A nameless bracket adds nothing, yet still uses up the pending combinator below.
      if (!name.empty()) items.push_back(target("attr", name, pending));
    } else if (c == ':') {
      // Strips one or two colons but keeps the argument: "::before" gives "before", ":not(.a)"
      // gives "not(.a)".
      size_t k = tok.find_first_not_of(':');
      items.push_back(target("pseudo", tok.substr(k), pending));
    } else {
      items.push_back(target("tag", tok, pending));
    }
    pending = core::Value();
  }
  return result;
}

core::Value parse_inline_style(std::string_view style_text) {
  core::Value result = core::Value::new_dict();
  core::Dict& map = result.as_dict();
  for (std::string_view chunk : core::text::split(style_text, ";")) {
    core::text::Parts3 p = core::text::partition(chunk, ":");
    std::string_view prop = core::text::strip(p.head);
    // Chunks with no colon or no property name are skipped; "color:" stays, with an empty value.
    if (p.sep.empty() || prop.empty()) continue;
    // Trimmed before the cut, so surrounding whitespace does not count towards the cap.
    map.set(prop, core::Value(core::text::cp_prefix(core::text::strip(p.tail), kStyleValueCap)));
  }
  return result;
}

}  // namespace tresk

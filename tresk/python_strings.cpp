#include "tresk/python_strings.h"

#include <cstring>

#include "core/syntax.h"
#include "core/text.h"
#include "tresk/charclass.h"

namespace tresk {

namespace {

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The leftmost match of "<[a-zA-Z][\w-]*(?:\s[^<>]{0,400})?>". No backtracking is needed:
// the name run is followed by something that is not [\w-], and the attribute run stops
// at the first "<" or ">", so one forward look per "<" decides, and each look ends at the
// next "<": linear overall.
std::optional<size_t> html_tag_start(std::string_view s) {
  const size_t n = s.size();
  for (size_t i = s.find('<'); i != std::string_view::npos; i = s.find('<', i + 1)) {
    if (i + 1 >= n || !is_ascii_letter(s[i + 1])) continue;
    size_t j = i + 2;
    j += chars::word_run(s, j);
    if (j >= n) continue;
    if (s[j] == '>') return i;
    size_t k = j;
    if (!chars::is_space(chars::next(s, k))) continue;
    size_t count = 0;
    while (k < n && count < 400 && s[k] != '<' && s[k] != '>') {
      chars::next(s, k);
      ++count;
    }
    if (k < n && s[k] == '>') return i;
  }
  return std::nullopt;
}

// The leftmost match of the script markers: "=>" or one of the words, whole-word.
constexpr std::string_view kMarkerWords[] = {
    "function", "const",          "let",           "return",           "document.",
    "console.", "getElementById", "querySelector", "addEventListener", "classList"};

bool marker_at(std::string_view s, size_t i) {
  if (s[i] == '=') return i + 1 < s.size() && s[i + 1] == '>';
  if (chars::word_before(s, i)) return false;
  for (std::string_view w : kMarkerWords) {
    if (s.compare(i, w.size(), w) != 0) continue;
    size_t after = i + w.size();
    bool word_after = false;
    if (after < s.size()) {
      size_t k = after;
      word_after = chars::is_word(chars::next(s, k));
    }
    // A boundary after the word: its last character is a word character except for the
    // two that end in ".", after which a word character must follow.
    bool ends_in_word = w.back() != '.';
    if (ends_in_word != word_after) return true;
  }
  return false;
}

std::optional<size_t> js_marker_start(std::string_view s) {
  for (size_t i = 0; i < s.size(); ++i) {
    switch (s[i]) {
      case '=':
      case 'f':
      case 'c':
      case 'l':
      case 'r':
      case 'd':
      case 'g':
      case 'q':
      case 'a':
        if (marker_at(s, i)) return i;
        break;
      default:
        break;
    }
  }
  return std::nullopt;
}

// Whether "[.#:\[]?[\w-][^{};]*\{[^{}]*:[^{}]*;" matches anywhere, in one pass: some "{"
// has a [\w-] character since the previous "{", "}" or ";", and the stretch after it up to
// the next brace holds a ":" and, later, a ";". The stretches after different "{" are
// disjoint, so the whole test is linear.
bool css_shape(std::string_view s) {
  const size_t n = s.size();
  bool word_since_stop = false;
  size_t i = 0;
  while (i < n) {
    char c = s[i];
    if (c == '{') {
      if (word_since_stop) {
        bool colon = false;
        for (size_t k = i + 1; k < n && s[k] != '{' && s[k] != '}'; ++k) {
          if (s[k] == ':')
            colon = true;
          else if (s[k] == ';' && colon)
            return true;
        }
      }
      word_since_stop = false;
      ++i;
    } else if (c == '}' || c == ';') {
      word_since_stop = false;
      ++i;
    } else {
      char32_t cp = chars::next(s, i);
      if (cp == '-' || chars::is_word(cp)) word_since_stop = true;
    }
  }
  return false;
}

}  // namespace

void blank_string_delimiters(std::string& text) {
  const size_t n = text.size();
  size_t i = 0;
  while (i < n && is_ascii_letter(text[i])) ++i;
  if (i >= n || (text[i] != '"' && text[i] != '\'')) return;
  const char q = text[i];
  const size_t dl = (i + 2 < n && text[i + 1] == q && text[i + 2] == q) ? 3 : 1;
  const size_t head = i + dl;
  std::memset(text.data(), ' ', head);
  size_t end = core::text::rstrip(text).size();
  if (end < head + dl) return;
  for (size_t k = end - dl; k < end; ++k)
    if (text[k] != q) return;
  std::memset(text.data() + end - dl, ' ', dl);
}

std::string string_content(std::string_view text) {
  std::string out(text);
  blank_string_delimiters(out);
  return out;
}

std::optional<std::string_view> classify_region(std::string_view text) {
  std::optional<size_t> tag = html_tag_start(text);
  std::optional<size_t> marker = js_marker_start(text);
  if (tag && (!marker || *tag <= *marker)) return std::string_view("html");
  if (marker) return std::string_view("js");
  if (css_shape(text)) return std::string_view("css");
  return std::nullopt;
}

std::vector<Region> embedded_regions(std::string source_text, core::ParseBudget* budget) {
  std::vector<Region> regions;
  std::unique_ptr<core::Tree> tree =
      core::Tree::parse("python", std::move(source_text), false, budget);
  if (!tree) return regions;
  core::walk(
      tree->root(),
      [&](const core::Node& node, size_t) {
        if (node.end_byte() - node.start_byte() > MIN_EMBED && node.type() == "string") {
          std::string text = node.text();
          blank_string_delimiters(text);
          if (std::optional<std::string_view> kind = classify_region(text))
            regions.push_back(Region{*kind, std::move(text), node.start_point().row});
        }
        return true;
      },
      SIZE_MAX);
  return regions;
}

}  // namespace tresk

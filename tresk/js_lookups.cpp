#include "tresk/js_lookups.h"

#include <algorithm>

#include "core/text.h"
#include "tresk/charclass.h"
#include "tresk/selectors.h"

namespace tresk {

namespace {

constexpr size_t kSelectorCap = 160;

// The lookup methods in the pattern's order; "querySelectorAll" before "querySelector".
constexpr std::string_view kMethods[] = {
    "getElementById",    "querySelectorAll",     "querySelector", "getElementsByClassName",
    "getElementsByName", "getElementsByTagName", "closest",       "matches"};

struct Lookup {
  size_t end = 0;  // after the closing quote
  std::string_view api, arg;
};

// The quoted argument of a lookup whose method name ends at byte `j`, as the pattern
// "\s*\(\s*(['\"])(.*?)\2" reads it: up to the next same quote, escaped or not.
bool argument_at(std::string_view s, size_t j, Lookup& out) {
  j += chars::space_run(s, j);
  if (j >= s.size() || s[j] != '(') return false;
  j += 1;
  j += chars::space_run(s, j);
  if (j >= s.size() || (s[j] != '\'' && s[j] != '"')) return false;
  size_t close = s.find(s[j], j + 1);
  if (close == std::string_view::npos) return false;
  out.arg = s.substr(j + 1, close - j - 1);
  out.end = close + 1;
  return true;
}

core::Value target(const char* kind, std::string_view name) {
  return core::Value::new_dict(
      {{"kind", core::Value(kind)}, {"name", core::Value(name)}, {"combinator", core::Value()}});
}

core::Value targets_of(std::string_view api, std::string_view arg) {
  if (api == "getElementById") return core::Value::new_list({target("id", arg)});
  if (api == "getElementsByTagName") return core::Value::new_list({target("tag", arg)});
  if (api == "getElementsByName") return core::Value::new_list({target("attr", "name")});
  if (api == "getElementsByClassName") {
    core::Value list = core::Value::new_list();
    for (std::string_view word : core::text::split(arg))
      list.as_list().push_back(target("class", word));
    return list;
  }
  return parse_selector(arg);
}

}  // namespace

core::Value scan_js(std::string_view s, int64_t base_line, ScanBudget* budget) {
  core::Value refs = core::Value::new_list();
  core::List& out = refs.as_list();
  size_t counted_to = 0;  // line feeds are counted incrementally up to here
  int64_t line = base_line + 1;
  size_t i = s.find('.');
  while (i != std::string_view::npos) {
    Lookup m;
    for (std::string_view name : kMethods) {
      if (s.compare(i + 1, name.size(), name) != 0) continue;
      if (argument_at(s, i + 1 + name.size(), m)) m.api = name;
      break;  // a prefix match that fails can only be querySelector after querySelectorAll,
              // which then fails on the same "A"
    }
    if (m.api.empty()) {
      i = s.find('.', i + 1);
      continue;
    }
    if (budget && !budget->take_record()) break;
    line += std::count(s.begin() + counted_to, s.begin() + i, '\n');
    counted_to = i;
    out.push_back(core::Value::new_dict({
        {"api", core::Value(m.api)},
        {"op", core::Value("query")},
        {"selector", core::Value(core::text::cp_prefix(m.arg, kSelectorCap))},
        {"targets", targets_of(m.api, m.arg)},
        {"line", core::Value(line)},
    }));
    i = s.find('.', m.end);
  }
  return refs;
}

}  // namespace tresk

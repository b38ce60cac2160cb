#include "tresk/cascade.h"

#include <algorithm>
#include <optional>
#include <string>
#include <unordered_map>

#include "core/text.h"
#include "tresk/charclass.h"
#include "tresk/selectors.h"

namespace tresk {

namespace {

bool is_combinator_or_star(std::string_view t) {
  return t == ">" || t == "+" || t == "~" || t == "*";
}

// The groups of a selector list: split at commas outside brackets and parentheses (a
// comma inside `[value="x,p"]` or `:is(.a, .b)` separates nothing), skipping quoted text
// inside brackets so that a quoted bracket character does not end them.
std::vector<std::string_view> top_level_groups(std::string_view s) {
  std::vector<std::string_view> groups;
  size_t depth = 0, start = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '(' || c == '[') {
      ++depth;
    } else if ((c == ')' || c == ']') && depth > 0) {
      --depth;
    } else if ((c == '"' || c == '\'') && depth > 0) {
      size_t close = s.find(c, i + 1);
      if (close != std::string_view::npos) i = close;
    } else if (c == ',' && depth == 0) {
      groups.push_back(s.substr(start, i - start));
      start = i + 1;
    }
  }
  groups.push_back(s.substr(start));
  return groups;
}

// The compounds of a group: the non-empty stretches between runs of whitespace and the
// combinator characters ">", "+", "~" (these split inside brackets too).
std::vector<std::string_view> compounds_of(std::string_view g) {
  std::vector<std::string_view> parts;
  size_t i = 0, start = 0;
  while (i < g.size()) {
    size_t k = i;
    char32_t cp = chars::next(g, k);
    if (cp == '>' || cp == '+' || cp == '~' || chars::is_space(cp)) {
      if (i > start) parts.push_back(g.substr(start, i - start));
      start = k;
    }
    i = k;
  }
  if (g.size() > start) parts.push_back(g.substr(start));
  return parts;
}

std::string decimal(const core::Value* v) {
  if (!v || v->is_none()) return "None";
  if (v->is_bool()) return v->as_bool() ? "True" : "False";
  if (v->is_int()) return std::to_string(v->as_int());
  if (v->is_str()) return v->as_str();
  return "";
}

const std::string* str_at(const core::Value& d, std::string_view key) {
  const core::Value* v = d.get(key);
  return v && v->is_str() ? &v->as_str() : nullptr;
}

const core::List* list_at(const core::Value& d, std::string_view key) {
  const core::Value* v = d.get(key);
  return v && v->is_sequence() ? &v->as_list() : nullptr;
}

struct RuleEntry {
  core::Value uid;
  const core::Value* declarations;
  std::vector<CascadeGroup> groups;
};

struct GroupRef {
  uint32_t rule, group, id;  // id: the group's position among all usable groups
};

// Usable groups filed under one key their subject requires of any element it matches:
// an id, else a class, else a tag; a subject of attribute tests only goes to `any`.
struct GroupIndex {
  std::unordered_map<std::string_view, std::vector<GroupRef>> by_id, by_class, by_tag;
  std::vector<GroupRef> any;

  void add(const CascadeGroup& g, GroupRef ref) {
    std::optional<std::string_view> cls, tag;
    for (const std::string& tok : g.subject) {
      std::string_view t = tok;
      const char c = t.empty() ? '\0' : t[0];
      if (c == '#') {
        by_id[t.substr(1)].push_back(ref);
        return;
      }
      if (c == '.') {
        if (!cls) cls = t.substr(1);
      } else if (c != '[' && c != ':' && !is_combinator_or_star(t)) {
        if (!tag) tag = t;
      }
    }
    if (cls) by_class[*cls].push_back(ref);
    else if (tag) by_tag[*tag].push_back(ref);
    else any.push_back(ref);
  }
};

}  // namespace

Specificity specificity(const std::vector<std::string_view>& tokens) {
  Specificity s{0, 0, 0};
  for (std::string_view t : tokens) {
    if (!t.empty() && t[0] == '#') ++s[0];
    else if (t.starts_with("::")) ++s[2];
    else if (!t.empty() && (t[0] == ':' || t[0] == '.' || t[0] == '[')) ++s[1];
    else if (is_combinator_or_star(t)) continue;
    else ++s[2];
  }
  return s;
}

std::vector<CascadeGroup> cascade_groups(std::string_view selector) {
  std::vector<CascadeGroup> out;
  std::vector<std::string_view> tokens;
  for (std::string_view piece : top_level_groups(selector)) {
    std::string_view g = core::text::strip(piece);
    if (g.empty()) continue;
    std::vector<std::string_view> compounds = compounds_of(g);
    if (compounds.empty()) continue;
    CascadeGroup group;
    tokens.clear();
    selector_tokens(compounds.back(), tokens);
    group.universal = true;
    for (std::string_view t : tokens) {
      group.subject.emplace_back(t);
      if (t[0] == ':') group.has_state = true;
      if (!is_combinator_or_star(t)) group.universal = false;
    }
    tokens.clear();
    selector_tokens(g, tokens);
    group.spec = specificity(tokens);
    group.has_context = compounds.size() > 1;
    out.push_back(std::move(group));
  }
  return out;
}

ElementView element_view(const core::Value& el) {
  ElementView v;
  v.id = str_at(el, "id");
  if (const core::List* classes = list_at(el, "classes"))
    for (const core::Value& c : *classes)
      if (c.is_str()) v.classes.push_back(c.as_str());
  if (const std::string* tag = str_at(el, "tag")) v.tag = *tag;
  if (const core::Value* attrs = el.get("attrs"); attrs && attrs->is_dict()) v.attrs = &attrs->as_dict();
  return v;
}

bool matches(const std::vector<std::string>& subject, const ElementView& el) {
  for (const std::string& tok : subject) {
    std::string_view t = tok;
    if (is_combinator_or_star(t)) continue;
    const char c = t.empty() ? '\0' : t[0];
    if (c == '#') {
      if (!el.id || *el.id != t.substr(1)) return false;
    } else if (c == '.') {
      if (std::find(el.classes.begin(), el.classes.end(), t.substr(1)) == el.classes.end())
        return false;
    } else if (c == '[') {
      std::string_view name = attribute_token_name(t);
      if (!name.empty() && !(el.attrs && el.attrs->contains(name))) return false;
    } else if (c == ':') {
      return false;
    } else if (t != el.tag) {
      return false;
    }
  }
  return true;
}

void compute_cascades(const core::Value& files) {
  if (!files.is_dict()) return;
  std::vector<RuleEntry> entries;
  GroupIndex index;
  uint32_t group_count = 0;
  for (const auto& [path, ir] : files.as_dict()) {
    const core::List* rules = ir.is_dict() ? list_at(ir, "rules") : nullptr;
    if (!rules) continue;
    for (const core::Value& rule : *rules) {
      if (!rule.is_dict()) continue;
      const core::Value* at = rule.get("at_context");
      if (at && at->truthy()) continue;
      const std::string* selector = str_at(rule, "selector");
      const core::Value* decls = rule.get("declarations");
      RuleEntry e{core::Value("css::" + path + ":" + decimal(rule.get("start_line"))),
                  decls && decls->is_dict() ? decls : nullptr,
                  selector ? cascade_groups(*selector) : std::vector<CascadeGroup>{}};
      const uint32_t r = static_cast<uint32_t>(entries.size());
      entries.push_back(std::move(e));
      const std::vector<CascadeGroup>& groups = entries.back().groups;
      for (uint32_t g = 0; g < groups.size(); ++g) {
        const CascadeGroup& grp = groups[g];
        if (!grp.has_state && !grp.has_context && !grp.universal)
          index.add(grp, GroupRef{r, g, group_count++});
      }
    }
  }
  if (entries.empty()) return;

  // Per-rule best weight for the current element; `seen` stamps avoid clearing.
  std::vector<Specificity> best(entries.size());
  std::vector<uint64_t> rule_seen(entries.size(), 0);
  std::vector<uint64_t> group_seen(group_count, 0);
  std::vector<uint32_t> matched;
  struct Winner {
    std::string_view prop;
    Specificity spec;
    uint32_t order;
    const core::Value* value;
  };
  std::vector<Winner> winners;
  std::unordered_map<std::string_view, size_t> winner_at;
  uint64_t serial = 0;

  for (const auto& [path, ir] : files.as_dict()) {
    const core::List* elements = ir.is_dict() ? list_at(ir, "elements") : nullptr;
    if (!elements) continue;
    for (const core::Value& el : *elements) {
      if (!el.is_dict()) continue;
      ElementView view = element_view(el);
      if ((!view.id || view.id->empty()) && view.classes.empty()) continue;
      ++serial;
      matched.clear();
      auto consider = [&](const std::vector<GroupRef>& refs) {
        for (GroupRef ref : refs) {
          if (group_seen[ref.id] == serial) continue;
          group_seen[ref.id] = serial;
          const CascadeGroup& g = entries[ref.rule].groups[ref.group];
          if (!matches(g.subject, view)) continue;
          if (rule_seen[ref.rule] != serial) {
            rule_seen[ref.rule] = serial;
            best[ref.rule] = g.spec;
            matched.push_back(ref.rule);
          } else if (g.spec > best[ref.rule]) {
            best[ref.rule] = g.spec;
          }
        }
      };
      auto bucket = [&](const auto& map, std::string_view key) {
        auto it = map.find(key);
        if (it != map.end()) consider(it->second);
      };
      if (view.id) bucket(index.by_id, *view.id);
      for (std::string_view c : view.classes) bucket(index.by_class, c);
      bucket(index.by_tag, view.tag);
      consider(index.any);
      if (matched.empty()) continue;
      std::sort(matched.begin(), matched.end());

      winners.clear();
      winner_at.clear();
      for (uint32_t r : matched) {
        const RuleEntry& e = entries[r];
        if (!e.declarations) continue;
        for (const auto& [prop, value] : e.declarations->as_dict()) {
          auto [it, fresh] = winner_at.try_emplace(prop, winners.size());
          if (fresh) {
            winners.push_back(Winner{prop, best[r], r, &value});
            continue;
          }
          Winner& w = winners[it->second];
          if (best[r] > w.spec || (best[r] == w.spec && r > w.order)) {
            w.spec = best[r];
            w.order = r;
            w.value = &value;
          }
        }
      }
      core::Value effective = core::Value::new_dict();
      for (const Winner& w : winners)
        effective.as_dict().set(
            w.prop, core::Value::new_dict({{"uid", entries[w.order].uid}, {"value", *w.value}}));
      el.as_dict().set("effective", effective);
    }
  }
}

}  // namespace tresk

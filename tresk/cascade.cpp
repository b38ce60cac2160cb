#include "tresk/cascade.h"

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <unordered_map>

#include "core/text.h"
#include "tresk/anchors.h"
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

const std::string* str_at(const core::Value& d, std::string_view key) {
  const core::Value* v = d.get(key);
  return v && v->is_str() ? &v->as_str() : nullptr;
}

const core::List* list_at(const core::Value& d, std::string_view key) {
  const core::Value* v = d.get(key);
  return v && v->is_sequence() ? &v->as_list() : nullptr;
}

// A subject token as the test it makes of an element; combinators, "*" and brackets
// without a name pass and are left out.
enum class TestKind : uint8_t { Id, Class, Attr, Tag, Fail };
struct SubjectTest {
  TestKind kind;
  std::string_view name;
};

std::vector<SubjectTest> compile_subject(const std::vector<std::string>& subject) {
  std::vector<SubjectTest> tests;
  for (const std::string& tok : subject) {
    std::string_view t = tok;
    if (is_combinator_or_star(t)) continue;
    const char c = t.empty() ? '\0' : t[0];
    if (c == '#') {
      tests.push_back({TestKind::Id, t.substr(1)});
    } else if (c == '.') {
      tests.push_back({TestKind::Class, t.substr(1)});
    } else if (c == '[') {
      std::string_view name = attribute_token_name(t);
      if (!name.empty()) tests.push_back({TestKind::Attr, name});
    } else if (c == ':') {
      tests.push_back({TestKind::Fail, {}});
    } else {
      tests.push_back({TestKind::Tag, t});
    }
  }
  return tests;
}

bool passes(const std::vector<SubjectTest>& tests, const ElementView& el) {
  for (const SubjectTest& t : tests) {
    switch (t.kind) {
      case TestKind::Id:
        if (!el.id || *el.id != t.name) return false;
        break;
      case TestKind::Class:
        if (std::find(el.classes.begin(), el.classes.end(), t.name) == el.classes.end())
          return false;
        break;
      case TestKind::Attr:
        if (!el.attrs || !el.attrs->contains(t.name)) return false;
        break;
      case TestKind::Tag:
        if (t.name != el.tag) return false;
        break;
      case TestKind::Fail:
        return false;
    }
  }
  return true;
}

struct RuleEntry {
  core::Value uid;
  uint32_t decl_begin, decl_end;  // its stretch of the flat declaration list
};

struct Declaration {
  uint32_t prop;  // property number
  const core::Value* value;
};

struct TextHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};

// The names that subject tests mention, as small integers, so that the inner loop of the
// cascade compares integers. A name no test mentions has no number.
class NameTable {
 public:
  static constexpr uint32_t kUnknown = UINT32_MAX;
  uint32_t intern(std::string_view name) {
    return ids_.try_emplace(std::string(name), static_cast<uint32_t>(ids_.size())).first->second;
  }
  uint32_t find(std::string_view name) const {
    auto it = ids_.find(name);
    return it == ids_.end() ? kUnknown : it->second;
  }
  size_t size() const { return ids_.size(); }

 private:
  std::unordered_map<std::string, uint32_t, TextHash, std::equal_to<>> ids_;
};

struct NameTest {
  TestKind kind;
  uint32_t name;
};

// An element as the numbered names it carries.
struct ElementNames {
  uint32_t id = NameTable::kUnknown;
  bool has_id = false;
  uint32_t tag = NameTable::kUnknown;
  std::vector<uint32_t> classes;
  std::vector<uint32_t> attrs;
};

bool passes(const NameTest* begin, const NameTest* end, const ElementNames& el) {
  for (const NameTest* p = begin; p != end; ++p) {
    const NameTest& t = *p;
    switch (t.kind) {
      case TestKind::Id:
        if (!el.has_id || el.id != t.name) return false;
        break;
      case TestKind::Class:
        if (std::find(el.classes.begin(), el.classes.end(), t.name) == el.classes.end())
          return false;
        break;
      case TestKind::Attr:
        if (std::find(el.attrs.begin(), el.attrs.end(), t.name) == el.attrs.end()) return false;
        break;
      case TestKind::Tag:
        if (el.tag != t.name) return false;
        break;
      case TestKind::Fail:
        return false;
    }
  }
  return true;
}

// A group that can win: not conditional, not contextual, not universal.
struct UsableGroup {
  uint32_t rule;
  Specificity spec;
  uint32_t test_begin, test_end;  // its stretch of GroupIndex::tests
};

// Usable groups, each filed under the one id, class or tag of its subject that the
// fewest elements carry (an element that lacks it cannot match); a subject of attribute
// tests only is filed under `any`.
struct GroupIndex {
  NameTable names;
  std::vector<UsableGroup> groups;
  std::vector<NameTest> tests;  // flat, so that a bucket's groups are read in sequence
  std::vector<std::vector<uint32_t>> by_id, by_class, by_tag;  // indexed by name number
  std::vector<uint32_t> any;
  bool tests_attrs = false;

  void add(uint32_t rule, const CascadeGroup& g) {
    const uint32_t begin = static_cast<uint32_t>(tests.size());
    for (const SubjectTest& t : compile_subject(g.subject)) {
      tests.push_back({t.kind, t.kind == TestKind::Fail ? 0 : names.intern(t.name)});
      if (t.kind == TestKind::Attr) tests_attrs = true;
    }
    groups.push_back(UsableGroup{rule, g.spec, begin, static_cast<uint32_t>(tests.size())});
  }

  // `carriers[kind][name]`: how many elements carry that id, class or tag.
  void file(const std::array<std::vector<uint32_t>, 3>& carriers) {
    for (auto* b : {&by_id, &by_class, &by_tag}) b->assign(names.size(), {});
    for (uint32_t at = 0; at < groups.size(); ++at) {
      const NameTest* key = nullptr;
      uint32_t fewest = UINT32_MAX;
      for (uint32_t i = groups[at].test_begin; i < groups[at].test_end; ++i) {
        const NameTest& t = tests[i];
        if (t.kind != TestKind::Id && t.kind != TestKind::Class && t.kind != TestKind::Tag)
          continue;
        uint32_t count = carriers[slot(t.kind)][t.name];
        if (!key || count < fewest) key = &t, fewest = count;
      }
      if (!key)
        any.push_back(at);
      else if (fewest > 0)
        (*buckets(key->kind))[key->name].push_back(at);
    }
  }

  static size_t slot(TestKind kind) {
    return kind == TestKind::Id ? 0 : kind == TestKind::Class ? 1 : 2;
  }
  std::vector<std::vector<uint32_t>>* buckets(TestKind kind) {
    return kind == TestKind::Id ? &by_id : kind == TestKind::Class ? &by_class : &by_tag;
  }
};

// An element that qualifies for the cascade, with the names it carries.
struct Subject {
  const core::Value* element;
  ElementNames names;
};

Subject subject_of(const core::Value& el, const GroupIndex& index) {
  ElementView view = element_view(el);
  Subject s{&el, {}};
  ElementNames& n = s.names;
  n.has_id = view.id != nullptr;
  n.id = view.id ? index.names.find(*view.id) : NameTable::kUnknown;
  n.tag = index.names.find(view.tag);
  for (std::string_view c : view.classes) {
    uint32_t id = index.names.find(c);
    // A class no test names cannot help a match; one listed twice counts once, so that
    // its bucket is visited once.
    if (id != NameTable::kUnknown &&
        std::find(n.classes.begin(), n.classes.end(), id) == n.classes.end())
      n.classes.push_back(id);
  }
  if (index.tests_attrs && view.attrs)
    for (const auto& [attr, value] : *view.attrs)
      if (uint32_t id = index.names.find(attr); id != NameTable::kUnknown) n.attrs.push_back(id);
  return s;
}

}  // namespace

Specificity specificity(const std::vector<std::string_view>& tokens) {
  Specificity s{0, 0, 0};
  for (std::string_view t : tokens) {
    if (!t.empty() && t[0] == '#')
      ++s[0];
    else if (t.starts_with("::"))
      ++s[2];
    else if (!t.empty() && (t[0] == ':' || t[0] == '.' || t[0] == '['))
      ++s[1];
    else if (is_combinator_or_star(t))
      continue;
    else
      ++s[2];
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
  if (const core::Value* attrs = el.get("attrs"); attrs && attrs->is_dict())
    v.attrs = &attrs->as_dict();
  return v;
}

bool matches(const std::vector<std::string>& subject, const ElementView& el) {
  return passes(compile_subject(subject), el);
}

// Everything one cascade run holds: the rule entries of every file, their usable groups
// indexed by name, and the per-element scratch tables, stamped with the element's serial
// instead of cleared.
struct Cascade::State {
  std::vector<core::Value> kept;  // the rule lists the entries point into
  std::vector<RuleEntry> entries;
  std::vector<Declaration> decls;
  GroupIndex index;
  std::unordered_map<std::string_view, uint32_t> prop_ids;
  // How many qualifying elements carry each id, class and tag, by text until the rules
  // are all known.
  std::array<std::unordered_map<std::string, uint32_t, TextHash, std::equal_to<>>, 3> counts;
  bool prepared = false;

  std::vector<Specificity> best;
  std::vector<uint64_t> rule_seen, prop_seen;
  std::vector<uint32_t> prop_slot;
  std::vector<std::string_view> prop_names;
  struct Winner {
    uint32_t prop;
    Specificity spec;
    uint32_t order;
    const core::Value* value;
  };
  std::vector<Winner> winners;
  std::vector<uint32_t> matched;
  uint64_t serial = 0;

  void effective_of(const Subject& subject);
};

namespace {

bool qualifies(const core::Value& el) {
  if (!el.is_dict()) return false;
  const core::Value* id = el.get("id");
  const core::List* classes = list_at(el, "classes");
  return (id && id->truthy()) || (classes && !classes->empty());
}

}  // namespace

Cascade::Cascade() : s_(std::make_unique<State>()) {}
Cascade::~Cascade() = default;

void Cascade::add_rules(std::string_view path, const core::Value& ir) {
  State& s = *s_;
  const core::List* rules = ir.is_dict() ? list_at(ir, "rules") : nullptr;
  if (!rules) return;
  s.kept.push_back(*ir.get("rules"));
  for (const core::Value& rule : *rules) {
    if (!rule.is_dict()) continue;
    const core::Value* at = rule.get("at_context");
    if (at && at->truthy()) continue;
    RuleEntry e{core::Value(web_uid("css", path, rule.get("start_line"))),
                static_cast<uint32_t>(s.decls.size()), 0};
    if (const core::Value* d = rule.get("declarations"); d && d->is_dict())
      for (const auto& [prop, value] : d->as_dict()) {
        auto it = s.prop_ids.try_emplace(prop, static_cast<uint32_t>(s.prop_ids.size())).first;
        s.decls.push_back(Declaration{it->second, &value});
      }
    e.decl_end = static_cast<uint32_t>(s.decls.size());
    const uint32_t r = static_cast<uint32_t>(s.entries.size());
    if (const std::string* selector = str_at(rule, "selector"))
      for (const CascadeGroup& g : cascade_groups(*selector))
        if (!g.has_state && !g.has_context && !g.universal) s.index.add(r, g);
    s.entries.push_back(std::move(e));
  }
}

void Cascade::count_names(const core::Value& ir) {
  const core::List* elements = ir.is_dict() ? list_at(ir, "elements") : nullptr;
  if (!elements) return;
  auto& counts = s_->counts;
  std::vector<std::string_view> seen;
  for (const core::Value& el : *elements) {
    if (!qualifies(el)) continue;
    ElementView view = element_view(el);
    if (view.id) ++counts[0][*view.id];
    seen.clear();
    for (std::string_view c : view.classes) {
      // A class listed twice counts once, as its bucket is visited once.
      if (std::find(seen.begin(), seen.end(), c) != seen.end()) continue;
      seen.push_back(c);
      auto it = counts[1].find(c);
      if (it == counts[1].end()) it = counts[1].emplace(std::string(c), 0).first;
      ++it->second;
    }
    auto it = counts[2].find(view.tag);
    if (it == counts[2].end()) it = counts[2].emplace(std::string(view.tag), 0).first;
    ++it->second;
  }
}

void Cascade::prepare() {
  State& s = *s_;
  s.prepared = true;
  if (s.index.groups.empty()) return;
  std::array<std::vector<uint32_t>, 3> carriers;
  for (size_t k = 0; k < 3; ++k) {
    carriers[k].assign(s.index.names.size(), 0);
    for (const auto& [name, n] : s.counts[k])
      if (uint32_t id = s.index.names.find(name); id != NameTable::kUnknown) carriers[k][id] = n;
    s.counts[k].clear();
  }
  s.index.file(carriers);
  s.best.assign(s.entries.size(), {});
  s.rule_seen.assign(s.entries.size(), 0);
  s.prop_seen.assign(s.prop_ids.size(), 0);
  s.prop_slot.assign(s.prop_ids.size(), 0);
  s.prop_names.assign(s.prop_ids.size(), {});
  for (const auto& [name, id] : s.prop_ids) s.prop_names[id] = name;
}

void Cascade::apply(const core::Value& ir) {
  State& s = *s_;
  if (!s.prepared || s.index.groups.empty()) return;
  const core::List* elements = ir.is_dict() ? list_at(ir, "elements") : nullptr;
  if (!elements) return;
  for (const core::Value& el : *elements)
    if (qualifies(el)) s.effective_of(subject_of(el, s.index));
}

void Cascade::State::effective_of(const Subject& subject) {
  const ElementNames& names = subject.names;
  ++serial;
  matched.clear();
  auto consider = [&](const std::vector<uint32_t>& ids) {
    for (uint32_t id : ids) {
      const UsableGroup& g = index.groups[id];
      if (!passes(index.tests.data() + g.test_begin, index.tests.data() + g.test_end, names))
        continue;
      if (rule_seen[g.rule] != serial) {
        rule_seen[g.rule] = serial;
        best[g.rule] = g.spec;
        matched.push_back(g.rule);
      } else if (g.spec > best[g.rule]) {
        best[g.rule] = g.spec;
      }
    }
  };
  if (names.has_id && names.id != NameTable::kUnknown) consider(index.by_id[names.id]);
  for (uint32_t c : names.classes) consider(index.by_class[c]);
  if (names.tag != NameTable::kUnknown) consider(index.by_tag[names.tag]);
  consider(index.any);
  if (matched.empty()) return;
  std::sort(matched.begin(), matched.end());

  winners.clear();
  for (uint32_t r : matched) {
    for (uint32_t d = entries[r].decl_begin; d < entries[r].decl_end; ++d) {
      const auto [prop, value] = decls[d];
      if (prop_seen[prop] != serial) {
        prop_seen[prop] = serial;
        prop_slot[prop] = static_cast<uint32_t>(winners.size());
        winners.push_back(Winner{prop, best[r], r, value});
        continue;
      }
      // Rules come in order, so an equal weight from this later rule wins.
      Winner& w = winners[prop_slot[prop]];
      if (best[r] >= w.spec) {
        w.spec = best[r];
        w.order = r;
        w.value = value;
      }
    }
  }
  core::Value effective = core::Value::new_dict();
  core::Dict& eff = effective.as_dict();
  for (const Winner& w : winners)
    eff.set(prop_names[w.prop],
            core::Value::new_dict({{"uid", entries[w.order].uid}, {"value", *w.value}}));
  subject.element->as_dict().set("effective", effective);
}

void compute_cascades(const core::Value& files) {
  if (!files.is_dict()) return;
  Cascade cascade;
  for (const auto& [path, ir] : files.as_dict()) cascade.add_rules(path, ir);
  for (const auto& [path, ir] : files.as_dict()) cascade.count_names(ir);
  cascade.prepare();
  for (const auto& [path, ir] : files.as_dict()) cascade.apply(ir);
}

}  // namespace tresk

/*
 * Joins web records from many files into cards, one per id, class, tag or attribute, listing what
 * declares, styles, grabs or refers to it. Adding a file appends compact entries that hold a file
 * number and a few shared values; the full maps are built when a card is asked for. Cards are kept
 * in creation order and not removed, so an index stays valid. File numbers follow the order of the
 * add_file calls, and the later hand-over of effective styles relies on them.
 */
#include "tresk/anchors.h"

#include "core/text.h"
#include "tresk/charclass.h"

namespace tresk {

namespace {

// Calls f(id) for each match of "url\(\s*#([\w-]+)\s*\)", left to right. The id run is
// followed by a character outside [\w-], so no backtracking is needed.
template <class F>
void for_each_url_ref(std::string_view s, F&& f) {
  // In `url( #grad )` the "#" is at 5, the name runs from 6 to 9 and the ")" is at 11, so f gets
  // `grad`. After a match the search resumes past the ")", otherwise one character after the
  // failed start. A quoted `url("#a")` does not match.
  size_t i = s.find("url(");
  while (i != std::string_view::npos) {
    size_t j = i + 4;
    j += chars::space_run(s, j);
    if (j < s.size() && s[j] == '#') {
      size_t w = chars::word_run(s, j + 1);
      if (w > 0) {
        size_t k = j + 1 + w;
        k += chars::space_run(s, k);
        if (k < s.size() && s[k] == ')') {
          f(s.substr(j + 1, w));
          i = s.find("url(", k + 1);
          continue;
        }
      }
    }
    i = s.find("url(", i + 1);
  }
}

// Falls back to a shared none value, so lookups can be chained on missing keys and on values that
// are not dicts.
const core::Value& field(const core::Value& d, std::string_view key) {
  static const core::Value none;
  const core::Value* v = d.is_dict() ? d.get(key) : nullptr;
  return v ? *v : none;
}

// The view points into the value's own text and lasts no longer than that text.
std::string_view str_field(const core::Value& d, std::string_view key) {
  const core::Value& v = field(d, key);
  return v.is_str() ? std::string_view(v.as_str()) : std::string_view();
}

template <class F>
void for_each_item(const core::Value& list, F&& f) {
  if (list.is_sequence())
    for (const core::Value& item : list.as_list()) f(item);
}

}  // namespace

std::string web_uid(std::string_view prefix, std::string_view path, const core::Value* line) {
  std::string uid;
  uid.reserve(prefix.size() + path.size() + 8);
  uid.append(prefix).append("::").append(path).append(":");
  // Lines are integers; anything else is written as the host's str() would.
  if (!line || line->is_none())
    uid += "None";
  else if (line->is_bool())
    uid += line->as_bool() ? "True" : "False";
  else if (line->is_int())
    uid += std::to_string(line->as_int());
  else if (line->is_str())
    uid += line->as_str();
  return uid;
}

// The added marks keep the kinds apart in one map: class `nav` becomes `.nav` and tag `nav` stays
// `nav`.
std::optional<std::string> anchor_key(std::string_view kind, std::string_view name) {
  std::string_view prefix, suffix;
  if (kind == "id")
    prefix = "#";
  else if (kind == "class")
    prefix = ".";
  else if (kind == "attr")
    prefix = "[", suffix = "]";
  else if (kind != "tag")
    return std::nullopt;
  std::string key;
  key.reserve(prefix.size() + name.size() + suffix.size());
  key.append(prefix).append(name).append(suffix);
  return key;
}

// One entry of a card, as little as it takes to write it: the file, the one or two
// values it shows besides the uid (shared with the records, the texts interned), and the
// uid's prefix for a used-by entry.
struct AnchorIndex::Entry {
  uint32_t file;
  bool from_rule;  // used-by: a rule's (css) rather than an element's (html)
  // Declared entries hold the tag and line, grabbed ones the api and line, used-by ones the
  // property or attribute name and line. Styled entries hold the whole rule in `a` and leave `b`
  // none.
  core::Value a, b;
};

struct AnchorIndex::Card {
  std::string key;
  core::Value name;
  std::string_view kind;
  std::vector<Entry> declared, styled, grabbed, used_by;
  bool has_used_by = false;
  uint32_t used_by_file = 0;  // the file of its first used-by entry
  core::Value effective;
  bool used_by_first = false;  // used_by arose before effective
};

// Defined here because the header only declares Entry and Card, and the card vector needs the
// complete type.
AnchorIndex::AnchorIndex() = default;
AnchorIndex::~AnchorIndex() = default;

// Finds or creates the card. The pointer goes into a vector that may move when another card is
// added, so use it before the next call.
AnchorIndex::Card* AnchorIndex::card(std::string_view kind, std::string_view name) {
  std::optional<std::string> key = anchor_key(kind, name);
  if (!key) return nullptr;
  auto it = by_key_.find(*key);
  if (it == by_key_.end()) {
    // The map copies the key here, before the card takes the string itself by move.
    it = by_key_.emplace(*key, static_cast<uint32_t>(cards_.size())).first;
    Card c;
    c.key = std::move(*key);
    c.name = core::Value(name);
    // The card keeps a view, so it is pointed at a literal rather than at the caller's text.
    c.kind = kind == "id" ? "id" : kind == "class" ? "class" : kind == "tag" ? "tag" : "attr";
    cards_.push_back(std::move(c));
  }
  return &cards_[it->second];
}

// Equal texts share the first value stored for them; anything but a string passes through
// unchanged.
core::Value AnchorIndex::intern(const core::Value& v) {
  if (!v.is_str()) return v;
  auto it = texts_.find(v.as_str());
  if (it == texts_.end()) it = texts_.emplace(v.as_str(), v).first;
  return it->second;
}

// The order of the passes fixes the order in which cards arise and entries line up, so moving one
// changes the output.
void AnchorIndex::add_file(const std::string& path, const core::Value& ir, bool with_effective) {
  const uint32_t file = static_cast<uint32_t>(paths_.size());
  paths_.emplace_back(path);
  const core::Value& elements = field(ir, "elements");
  const core::Value& rules = field(ir, "rules");
  const core::Value& js_refs = field(ir, "js_refs");

  for_each_item(elements, [&](const core::Value& el) {
    // One entry serves several cards: an `a` element with id `x` and classes `b c` is added to
    // `#x`, `.b`, `.c` and `a`.
    const Entry entry{file, false, intern(field(el, "tag")), field(el, "start_line")};
    const core::Value& id = field(el, "id");
    if (id.is_str() && !id.as_str().empty()) {
      // No null check is needed, since the kind "id" has a key for any name; the same holds for
      // "class" below.
      card("id", id.as_str())->declared.push_back(entry);
      if (with_effective) take_effective(el, file);
    }
    for_each_item(field(el, "classes"), [&](const core::Value& cls) {
      if (cls.is_str()) card("class", cls.as_str())->declared.push_back(entry);
    });
    if (Card* c = card("tag", str_field(el, "tag"))) c->declared.push_back(entry);
  });

  for_each_item(rules, [&](const core::Value& rule) {
    for_each_item(field(rule, "targets"), [&](const core::Value& t) {
      // A target of another kind yields no card and is skipped. The rule is stored as it is, and
      // its fields are read in card_value.
      if (Card* c = card(str_field(t, "kind"), str_field(t, "name")))
        c->styled.push_back(Entry{file, true, rule, core::Value()});
    });
  });

  for_each_item(js_refs, [&](const core::Value& ref) {
    for_each_item(field(ref, "targets"), [&](const core::Value& t) {
      if (Card* c = card(str_field(t, "kind"), str_field(t, "name")))
        c->grabbed.push_back(Entry{file, false, intern(field(ref, "api")), field(ref, "line")});
    });
  });

  // Looks for `url(#id)` in the string values of a map, with the key becoming the entry's `via`.
  // The id gets a card even if no element declares it.
  auto references = [&](const core::Value& map, bool from_rule, const core::Value& line) {
    if (!map.is_dict()) return;
    for (const auto& [name, value] : map.as_dict()) {
      if (!value.is_str()) continue;
      // `name` is a structured binding, so it is captured through an initialiser of its own.
      for_each_url_ref(value.as_str(), [&, &name = name](std::string_view id) {
        Card* c = card("id", id);
        // Remembers the first file that refers to this id, which take_effective compares with its
        // own file number.
        if (!c->has_used_by) {
          c->has_used_by = true;
          c->used_by_file = file;
        }
        c->used_by.push_back(Entry{file, from_rule, intern(core::Value(name)), line});
      });
    }
  };
  // Rules go before elements, so within one file the css references precede the html ones.
  for_each_item(rules, [&](const core::Value& rule) {
    references(field(rule, "declarations"), true, field(rule, "start_line"));
  });
  for_each_item(elements, [&](const core::Value& el) {
    references(field(el, "attrs"), false, field(el, "start_line"));
  });
}

// May run during add_file or after all files are added; comparing file numbers gives the same key
// order either way. If references first arose in file 0 and the effective map comes from file 2,
// used_by goes first; if both come from file 2, effective does.
void AnchorIndex::take_effective(const core::Value& element, size_t file) {
  const core::Value& id = field(element, "id");
  const core::Value& eff = field(element, "effective");
  if (!id.is_str() || id.as_str().empty() || !eff.truthy()) return;
  Card* c = card("id", id.as_str());
  // The first element with a non-empty map wins; later ones with the same id change nothing.
  if (!c->effective.is_none()) return;
  c->effective = eff;
  // Within one file the elements' pass comes before the references' passes.
  c->used_by_first = c->has_used_by && c->used_by_file < file;
}

size_t AnchorIndex::size() const { return cards_.size(); }
const std::string& AnchorIndex::key(size_t i) const { return cards_[i].key; }

core::Value AnchorIndex::card_value(size_t i) const {
  const Card& c = cards_[i];
  // Builds one output list in entry order, handing `make` the entry and its file's path as a
  // value.
  auto list = [&](const std::vector<Entry>& entries, auto&& make) {
    core::Value out = core::Value::new_list();
    core::List& l = out.as_list();
    l.reserve(entries.size());
    for (const Entry& e : entries) l.push_back(make(e, core::Value(paths_[e.file])));
    return out;
  };
  core::Value card = core::Value::new_dict(
      {{"name", c.name},
       {"kind", core::Value(c.kind)},
       {"declared", list(c.declared,
                         [&](const Entry& e, const core::Value& file) {
                           return core::Value::new_dict(
                               {{"uid", core::Value(web_uid("html", paths_[e.file], &e.b))},
                                {"file", file},
                                {"tag", e.a},
                                {"line", e.b}});
                         })},
       {"styled", list(c.styled,
                       [&](const Entry& e, const core::Value& file) {
                         const core::Value& rule = e.a;
                         const core::Value& line = field(rule, "start_line");
                         core::Value entry = core::Value::new_dict(
                             {{"uid", core::Value(web_uid("css", paths_[e.file], &line))},
                              {"file", file},
                              {"selector", field(rule, "selector")},
                              {"line", line},
                              {"declarations", field(rule, "declarations")}});
                         // Added when there is something to show, so plain rules have no such key.
                         const core::Value& at = field(rule, "at_context");
                         if (at.truthy()) entry.as_dict().set("at_context", at);
                         return entry;
                       })},
       {"grabbed", list(c.grabbed, [&](const Entry& e, const core::Value& file) {
          return core::Value::new_dict({{"uid", core::Value(web_uid("js", paths_[e.file], &e.b))},
                                        {"file", file},
                                        {"api", e.a},
                                        {"line", e.b}});
        })}});
  core::Dict& d = card.as_dict();
  // Kept as a lambda because the key can be set at either of two points, before or after
  // `effective`.
  auto used_by = [&] {
    d.set("used_by", list(c.used_by, [&](const Entry& e, const core::Value& file) {
      return core::Value::new_dict(
          {{"uid", core::Value(web_uid(e.from_rule ? "css" : "html", paths_[e.file], &e.b))},
           {"file", file},
           {"via", e.a},
           {"line", e.b}});
    }));
  };
  // Set here when references arose first or there is no effective map. Otherwise the check after
  // `effective` adds it, and its `contains` test prevents a second build.
  if (c.has_used_by && (c.used_by_first || c.effective.is_none())) used_by();
  if (!c.effective.is_none()) d.set("effective", c.effective);
  if (c.has_used_by && !d.contains("used_by")) used_by();
  return card;
}

// Sets the cards in creation order, building them one at a time.
core::Value AnchorIndex::to_value() const {
  core::Value anchors = core::Value::new_dict();
  core::Dict& map = anchors.as_dict();
  map.reserve(cards_.size());
  for (size_t i = 0; i < cards_.size(); ++i) map.set(cards_[i].key, card_value(i));
  return anchors;
}

core::Value build_anchors(const core::Value& files) {
  AnchorIndex index;
  // The effective maps are taken as they stand, so the cascade must have run already; without it
  // the cards simply lack that key. A `files` that is not a dict gives an empty map.
  if (files.is_dict())
    for (const auto& [path, ir] : files.as_dict()) index.add_file(path, ir, true);
  return index.to_value();
}

}  // namespace tresk

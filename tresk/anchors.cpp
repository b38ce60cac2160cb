#include "tresk/anchors.h"

#include "core/text.h"
#include "tresk/charclass.h"

namespace tresk {

namespace {

// Calls f(id) for each match of "url\(\s*#([\w-]+)\s*\)", left to right. The id run is
// followed by a character outside [\w-], so no backtracking is needed.
template <class F>
void for_each_url_ref(std::string_view s, F&& f) {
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

const core::Value& field(const core::Value& d, std::string_view key) {
  static const core::Value none;
  const core::Value* v = d.is_dict() ? d.get(key) : nullptr;
  return v ? *v : none;
}

std::string_view str_field(const core::Value& d, std::string_view key) {
  const core::Value& v = field(d, key);
  return v.is_str() ? std::string_view(v.as_str()) : std::string_view();
}

template <class F>
void for_each_item(const core::Value& list, F&& f) {
  if (list.is_sequence())
    for (const core::Value& item : list.as_list()) f(item);
}

class Cards {
 public:
  // The card of a handle, created on its first mention; nullptr for a kind without key.
  core::Dict* card(std::string_view kind, std::string_view name) {
    std::optional<std::string> key = anchor_key(kind, name);
    if (!key) return nullptr;
    core::Dict& map = anchors_.as_dict();
    if (core::Value* found = map.find(*key)) return &found->as_dict();
    core::Value card = core::Value::new_dict({{"name", core::Value(name)},
                                              {"kind", core::Value(kind)},
                                              {"declared", core::Value::new_list()},
                                              {"styled", core::Value::new_list()},
                                              {"grabbed", core::Value::new_list()}});
    map.set(*key, card);
    return &card.as_dict();
  }
  core::Value take() { return std::move(anchors_); }

 private:
  core::Value anchors_ = core::Value::new_dict();
};

void append(core::Dict* card, std::string_view list, core::Value entry) {
  if (!card) return;
  (*card)[list].as_list().push_back(std::move(entry));
}

void used_by(core::Dict* card, core::Value entry) {
  if (!card) return;
  core::Value& list = (*card)["used_by"];
  if (list.is_none()) list = core::Value::new_list();
  list.as_list().push_back(std::move(entry));
}

void file_passes(Cards& cards, const std::string& path, const core::Value& ir) {
  const core::Value file(path);
  const core::Value& elements = field(ir, "elements");
  const core::Value& rules = field(ir, "rules");
  const core::Value& js_refs = field(ir, "js_refs");
  auto element_uid = [&](const core::Value& el) {
    return core::Value(web_uid("html", path, &field(el, "start_line")));
  };
  auto rule_uid = [&](const core::Value& rule) {
    return core::Value(web_uid("css", path, &field(rule, "start_line")));
  };

  for_each_item(elements, [&](const core::Value& el) {
    const core::Value uid = element_uid(el);
    auto declared = [&] {
      return core::Value::new_dict({{"uid", uid},
                                    {"file", file},
                                    {"tag", field(el, "tag")},
                                    {"line", field(el, "start_line")}});
    };
    const core::Value& id = field(el, "id");
    if (id.is_str() && !id.as_str().empty()) {
      core::Dict* c = cards.card("id", id.as_str());
      append(c, "declared", declared());
      const core::Value& eff = field(el, "effective");
      if (eff.truthy() && !c->contains("effective")) c->set("effective", eff);
    }
    for_each_item(field(el, "classes"), [&](const core::Value& cls) {
      if (cls.is_str()) append(cards.card("class", cls.as_str()), "declared", declared());
    });
    append(cards.card("tag", str_field(el, "tag")), "declared", declared());
  });

  for_each_item(rules, [&](const core::Value& rule) {
    const core::Value uid = rule_uid(rule);
    const core::Value& at = field(rule, "at_context");
    for_each_item(field(rule, "targets"), [&](const core::Value& t) {
      core::Dict* c = cards.card(str_field(t, "kind"), str_field(t, "name"));
      if (!c) return;
      core::Value entry = core::Value::new_dict({{"uid", uid},
                                                 {"file", file},
                                                 {"selector", field(rule, "selector")},
                                                 {"line", field(rule, "start_line")},
                                                 {"declarations", field(rule, "declarations")}});
      if (at.truthy()) entry.as_dict().set("at_context", at);
      append(c, "styled", std::move(entry));
    });
  });

  for_each_item(js_refs, [&](const core::Value& ref) {
    const core::Value uid(web_uid("js", path, &field(ref, "line")));
    for_each_item(field(ref, "targets"), [&](const core::Value& t) {
      core::Dict* c = cards.card(str_field(t, "kind"), str_field(t, "name"));
      if (!c) return;
      append(c, "grabbed",
             core::Value::new_dict({{"uid", uid},
                                    {"file", file},
                                    {"api", field(ref, "api")},
                                    {"line", field(ref, "line")}}));
    });
  });

  auto references = [&](const core::Value& map, const core::Value& uid, const core::Value& line) {
    if (!map.is_dict()) return;
    for (const auto& entry : map.as_dict()) {
      const auto& [name, value] = entry;
      if (!value.is_str()) continue;
      for_each_url_ref(value.as_str(), [&, &name = name](std::string_view id) {
        used_by(cards.card("id", id),
                core::Value::new_dict(
                    {{"uid", uid}, {"file", file}, {"via", core::Value(name)}, {"line", line}}));
      });
    }
  };
  for_each_item(rules, [&](const core::Value& rule) {
    references(field(rule, "declarations"), rule_uid(rule), field(rule, "start_line"));
  });
  for_each_item(elements, [&](const core::Value& el) {
    references(field(el, "attrs"), element_uid(el), field(el, "start_line"));
  });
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

core::Value build_anchors(const core::Value& files) {
  Cards cards;
  if (files.is_dict())
    for (const auto& [path, ir] : files.as_dict()) file_passes(cards, path, ir);
  return cards.take();
}

}  // namespace tresk

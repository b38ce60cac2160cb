#include "strelka2/driver/incremental_ancestry.h"

#include <string>
#include <unordered_set>
#include <utility>

#include "core/uid_tags.h"

namespace strelka2 {
namespace {

using Ids = std::vector<std::string>;
using Views = std::unordered_set<std::string_view>;

bool same_bases(const Ids* a, const Ids* b) {
  const size_t na = a ? a->size() : 0, nb = b ? b->size() : 0;
  return na == nb && (na == 0 || *a == *b);
}

void resolve_declared(const AncestryResolver& resolver, std::string_view class_id,
                      const RawExtends& raw, Ids& out) {
  out.clear();
  for (const std::string& name : raw.names) {
    std::string_view id = resolver.resolve_base(name, raw.file_path, class_id);
    if (!id.empty()) out.emplace_back(id);
  }
}

// base id -> subclass ids, by the stored relations and the ones resolved in this step.
class SubclassIndex {
 public:
  void add(std::string_view subclass, const Ids& bases) {
    for (const std::string& b : bases) children_[b].push_back(subclass);
  }
  // Every changed class and all its transitive subclasses.
  Views reach(const std::vector<std::string_view>& changed) const {
    Views seen(changed.begin(), changed.end());
    std::vector<std::string_view> stack(changed.begin(), changed.end());
    while (!stack.empty()) {
      std::string_view id = stack.back();
      stack.pop_back();
      auto it = children_.find(id);
      if (it == children_.end()) continue;
      for (std::string_view child : it->second)
        if (seen.insert(child).second) stack.push_back(child);
    }
    return seen;
  }

 private:
  std::unordered_map<std::string_view, std::vector<std::string_view>> children_;
};

}  // namespace

std::string module_alias_digest(const core::Value& record) {
  std::string out;
  auto put = [&](std::string_view s) {
    out.append(std::to_string(s.size())).push_back(':');
    out.append(s);
  };
  auto put_text = [&](const core::Value* v) {
    if (!v)
      out.push_back('-');
    else if (v->is_none())
      out.push_back('0');
    else if (v->is_str())
      put(v->as_str());
    else
      out.push_back('?');
  };
  const core::Value* defs = record.is_dict() ? record.get("_scope_defs") : nullptr;
  const core::Value* module = defs && defs->is_dict() ? defs->get("<module>") : nullptr;
  if (!module || !module->is_dict()) return out;
  for (const auto& [name, seq] : module->as_dict()) {
    put(name);
    if (!seq.is_sequence()) {
      out.push_back('?');
      continue;
    }
    out.push_back('[');
    for (const core::Value& a : seq.as_list()) {
      if (!a.is_dict()) {
        out.push_back('?');
        continue;
      }
      const core::Value* aug = a.get("aug");
      out.push_back(aug && aug->truthy() ? 'A' : 'a');
      put_text(a.get("kind"));
      put_text(a.get("rhs"));
    }
    out.push_back(']');
  }
  return out;
}

std::string class_bare_name(std::string_view id) {
  if (size_t sep = id.rfind("::"); sep != std::string_view::npos) id.remove_prefix(sep + 2);
  if (size_t dot = id.rfind('.'); dot != std::string_view::npos) id.remove_prefix(dot + 1);
  return core::strip_uid_tags(id);
}

AncestryStep incremental_ancestry(const AncestryInputs& in, TextSet& delta, AffectedFlags& affected,
                                  const ComputeAffectedFn& compute_affected, bool settle) {
  const ClassBases* prev = in.prev && !in.prev->empty() ? in.prev : nullptr;
  auto prev_of = [&](std::string_view id) { return prev ? prev->find(id) : nullptr; };
  auto file_affected = [&](const RawExtends& r) {
    auto it = in.file_index.find(r.file_path);
    return it != in.file_index.end() && affected[it->second];
  };

  ClassBases resolved;  // this step's resolutions; their views stay valid until the end
  Views resolved_once;  // views of `raw` keys
  SubclassIndex children;
  bool children_ready = false;  // built on the first change only
  // Classes that had bases and declare none now (they left `raw`): no entry any more,
  // which changes them as much as losing a resolved base does.
  std::vector<std::pair<std::string_view, size_t>> undeclared;  // id, file position
  if (prev)
    for (const auto& e : *prev) {
      if (e.value.empty() || in.raw.contains(e.key)) continue;
      auto file = in.file_index.find(std::string_view(e.key).substr(0, e.key.find("::")));
      if (file != in.file_index.end()) undeclared.emplace_back(e.key, file->second);
    }
  std::vector<char> undeclared_done(undeclared.size(), 0);

  std::vector<const RawExtendsMap::Entry*> to_resolve;
  std::vector<std::string_view> changed_cls;
  Ids bases;
  for (;;) {
    to_resolve.clear();
    changed_cls.clear();
    for (const auto& e : in.raw)
      if (!resolved_once.contains(e.key) && file_affected(e.value)) to_resolve.push_back(&e);
    for (size_t i = 0; i < undeclared.size(); ++i)
      if (!undeclared_done[i] && affected[undeclared[i].second]) {
        undeclared_done[i] = 1;
        changed_cls.push_back(undeclared[i].first);
      }
    if (to_resolve.empty() && changed_cls.empty()) break;

    for (const RawExtendsMap::Entry* e : to_resolve) {
      resolve_declared(in.resolver, e->key, e->value, bases);
      const Ids* now = nullptr;
      if (!bases.empty()) {
        Ids& slot = resolved[e->key];
        slot = bases;
        now = &slot;
        if (children_ready) children.add(e->key, slot);
      }
      resolved_once.insert(e->key);
      // Compared before the link merge: a stored entry holding partners always differs.
      if (!same_bases(now, prev_of(e->key))) changed_cls.push_back(e->key);
    }
    if (changed_cls.empty()) break;

    if (!children_ready) {
      if (prev)
        for (const auto& e : *prev) children.add(e.key, e.value);
      for (const auto& e : resolved) children.add(e.key, e.value);
      children_ready = true;
    }
    for (std::string_view id : children.reach(changed_cls)) delta.insert(class_bare_name(id));
    affected = compute_affected(delta);
  }

  // Every class at its place in `raw`, whichever way it got its bases. A stored entry is
  // carried over whole, the partners an earlier merge appended included.
  AncestryStep out;
  if (!settle) return out;
  Views carried;
  for (const auto& e : in.raw) {
    if (resolved_once.contains(e.key)) {
      if (Ids* b = resolved.find(e.key)) out.class_bases.set(e.key, std::move(*b));
    } else if (const Ids* p = prev_of(e.key); p && !p->empty()) {
      out.class_bases.set(e.key, *p);
      carried.insert(e.key);
    }
  }
  out.merged_links =
      merge_ancestry_links(in.records, in.class_ids, out.class_bases, in.top_level_classes);

  // The rows are the declared bases as resolved. A merge only ever appends partners after
  // them, and records only those it appended itself; a carried-over entry's partners came
  // from an earlier merge, so its rows are its declared bases resolved afresh (the same
  // ids its stored list begins with), never the tail.
  core::List rows;
  auto row = [&](std::string_view subclass, std::string_view base) {
    rows.push_back(
        core::Value::new_dict({{"subclass", core::Value(subclass)}, {"base", core::Value(base)}}));
  };
  for (const auto& e : out.class_bases) {
    if (carried.contains(e.key)) {
      resolve_declared(in.resolver, e.key, *in.raw.find(e.key), bases);
      for (const std::string& b : bases) row(e.key, b);
      continue;
    }
    for (const std::string& b : e.value)
      if (!out.merged_links.contains(StrPairView{e.key, b})) row(e.key, b);
  }
  out.inheritance = core::Value::new_list(std::move(rows));
  return out;
}

}  // namespace strelka2

/*
 * Turns the base-class texts declared in parsed records into class ids, then searches the
 * resulting graph for members. build_class_ancestry collects ids and raw texts from all records
 * first, because a base may be declared in a later record than the class that names it.
 * AncestryResolver then settles one text at a time, and an unsettled text yields an empty view
 * that the builder drops. Ruby and Rust links are added last and run in both directions, so the
 * graph has cycles and the member search depends on its set of visited classes to end.
 */
#include "strelka2/resolve/class_ancestry.h"

#include <algorithm>
#include <unordered_map>

#include "core/text.h"
#include "core/uid_tags.h"
#include "strelka2/constants.h"
#include "strelka2/resolve/record_access.h"

namespace strelka2 {
namespace {

// The "::" test keeps one path from claiming the ids of a longer one: for file a.py and id
// a.pyi::Base, the two characters after the prefix are "i:", so the answer is false.
bool id_in_file(std::string_view id, std::string_view file_path) {
  return id.size() >= file_path.size() + 2 && id.starts_with(file_path) &&
         id.substr(file_path.size(), 2) == "::";
}

bool holds(const std::vector<std::string>& list, std::string_view id) {
  return std::find(list.begin(), list.end(), id) != list.end();
}

// Appends `partner` to the bases of `owner` unless it stands there already.
void link(ClassBases& class_bases, LinkSet& links, std::string_view owner,
          std::string_view partner) {
  // operator[] creates the list when the owner has no resolved base so far, which is usual for a
  // reopened class or an impl.
  std::vector<std::string>& bases = class_bases[owner];
  // This return also keeps the pair out of `links`, so the link set holds just what this run
  // appended and a repeated merge reports nothing.
  if (holds(bases, partner)) return;
  bases.emplace_back(partner);
  links.add(StrPairView{owner, partner});
}

}  // namespace

void collect_raw_extends(const core::Value& f, IdSet& class_ids, RawExtendsMap& raw) {
  const std::string& file_path = required_str(f, "path");
  // One level of the item tree: a sibling list and the index of the next sibling to visit. Keeping
  // the levels in a vector means deep nesting does not use up the call stack.
  struct Frame {
    const core::List* items;
    size_t next;
  };
  std::vector<Frame> stack{{&list_or_empty(f, "structure"), 0}};
  std::string cid;
  while (!stack.empty()) {
    Frame& frame = stack.back();
    if (frame.next == frame.items->size()) {
      stack.pop_back();
      continue;
    }
    // The index moves on before the children are pushed, so the walk resumes at the next sibling
    // once they are done.
    const core::Value& item = dict_entry((*frame.items)[frame.next++], "structure");
    cid.assign(file_path).append("::").append(required_str(item, "qualified_name"));
    // A callable adds no id of its own, but its children are still walked below, so a class
    // declared inside a function is collected.
    if (!is_function_kind(required_str(item, "type"))) {
      class_ids.add(cid);
      const core::List& extends = list_or_empty(item, "extends");
      if (!extends.empty()) {
        bool inserted = false;
        // A class id can occur more than once in a record. The first declaration keeps its names
        // as written, duplicates included; a later one adds just the names not yet held, so X(A,
        // B) followed by X(B, C, C) gives A, B, C.
        RawExtends& entry = raw.emplace(cid, &inserted);
        if (inserted) entry.file_path = file_path;
        for (const core::Value& n : extends) {
          // A missing text counts as the empty one, which names no base.
          std::string_view name = n.is_none() ? std::string_view() : str_entry(n, "extends");
          if (inserted || !holds(entry.names, name)) entry.names.emplace_back(name);
        }
      }
    }
    const core::List& children = list_or_empty(item, "children");
    if (!children.empty()) stack.push_back({&children, 0});  // `frame` is stale now
  }
}

std::string_view bare_base_name(std::string_view text) {
  // The cut comes before the searches for separators, or a dot inside the arguments would win:
  // Generic[a.T] would become "T]" instead of Generic.
  text = text.substr(0, text.find_first_of("<[("));
  text = core::text::strip(text);
  if (size_t dot = text.rfind('.'); dot != std::string_view::npos) text = text.substr(dot + 1);
  if (size_t sep = text.rfind("::"); sep != std::string_view::npos) text = text.substr(sep + 2);
  return text;
}

std::string_view AncestryResolver::class_named(std::string_view simple, std::string_view file_path,
                                               std::string_view self_id) const {
  const IdList* cands = classes_.find(simple);
  if (cands) {
    // A class in the declaring file beats an import of the same name; with several there, the
    // first in table order is taken.
    for (const std::string& id : *cands)
      if (id != self_id && id_in_file(id, file_path)) return id;
  }
  if (const auto* file = bindings_.find(file_path)) {
    if (const BoundName* b = file->find(simple)) {
      // A binding that leads to no known class does not end the search; the uniqueness test below
      // still runs.
      if (std::string_view id = imported_class(*b, self_id); !id.empty()) return id;
    }
  }
  if (cands) {
    std::string_view only;
    // Counts the candidates other than the class itself. Base in both a.py and b.py gives n = 2
    // and no answer, since nothing here tells them apart.
    size_t n = 0;
    for (const std::string& id : *cands) {
      if (id == self_id) continue;
      ++n;
      only = id;
    }
    if (n == 1) return only;
  }
  return {};
}

// The top-level class `name` of `file`, other than `self_id`; empty for none.
std::string_view AncestryResolver::class_in_file(std::string_view file, std::string_view name,
                                                 std::string_view self_id) const {
  const IdList* named = classes_.find(name);
  if (!named) return {};
  // The whole id is compared once its tags are gone: m.py::Base#Class becomes m.py::Base and
  // matches, while a name that merely ends in Base does not.
  std::string want = std::string(file) + "::" + std::string(name);
  for (const std::string& id : *named)
    if (id != self_id && id_in_file(id, file) && core::strip_uid_tags(id) == want) return id;
  return {};
}

// The class an import of `from` names: defined in that file, or passed on by it from
// another (the re-exports of a package's `__init__.py`).
std::string_view AncestryResolver::imported_class(const BoundName& from,
                                                  std::string_view self_id) const {
  if (std::string_view id = class_in_file(from.path, from.name, self_id); !id.empty()) return id;
  if (!reexports_) return {};
  std::optional<BoundName> far =
      follow_reexports(from, &bindings_, reexports_, [&](std::string_view f, std::string_view n) {
        // The class being resolved does not count as a definition here either, so a re-export
        // leading back to it is not accepted as its own base.
        return !class_in_file(f, n, self_id).empty();
      });
  return far ? class_in_file(far->path, far->name, self_id) : std::string_view();
}

// A dotted base whose module path the declaring file imported as a whole module.
std::string_view AncestryResolver::module_base(std::string_view name, std::string_view file_path,
                                               std::string_view self_id) const {
  if (!aliases_) return {};
  // Works on the full text, not on the bare name, because the part before the last dot is the key
  // into the aliases. For pkg.mod.Base the dot is at index 7, so pkg.mod is looked up and Base is
  // sought in the file it stands for.
  std::string_view text = core::text::strip(name.substr(0, name.find_first_of("<[(")));
  const size_t dot = text.rfind('.');
  if (dot == std::string_view::npos || text.find("::") != std::string_view::npos) return {};
  const auto* file = aliases_->find(file_path);
  const std::string* target = file ? file->find(text.substr(0, dot)) : nullptr;
  if (!target) return {};
  return imported_class(BoundName{*target, std::string(text.substr(dot + 1))}, self_id);
}

// Follows a module-level assignment such as _Base = B. All assignments to the name must lead to
// one and the same class; a single one that is augmented, of another kind or unresolved rejects
// the alias as a whole.
std::string_view AncestryResolver::alias_base(std::string_view simple, std::string_view file_path,
                                              std::string_view self_id) const {
  const core::Value* defs = defs_.find(file_path);
  if (!defs || !defs->is_dict()) return {};
  const core::Value* seq = defs->get(simple);
  if (!seq || !seq->is_sequence() || seq->as_list().empty()) return {};
  std::string_view target;
  for (const core::Value& a : seq->as_list()) {
    if (!a.is_dict() || truthy_key(a, "aug")) return {};
    const core::Value* kind = a.get("kind");
    if (!kind || !kind->is_str() || (kind->as_str() != "name" && kind->as_str() != "subscript"))
      return {};
    const std::string* rhs_text = optional_str(a, "rhs");
    std::string_view rhs = bare_base_name(rhs_text ? std::string_view(*rhs_text) : "");
    if (rhs.empty() || rhs == simple) return {};
    // Calls class_named and not resolve_base, which limits the search to one hop and rules out
    // endless recursion between aliases that name each other.
    std::string_view t = class_named(rhs, file_path, self_id);
    if (t.empty() || (!target.empty() && t != target)) return {};
    target = t;
  }
  return target;
}

std::string_view AncestryResolver::resolve_base(std::string_view name, std::string_view file_path,
                                                std::string_view self_id) const {
  std::string_view simple = bare_base_name(name);
  if (simple.empty()) return {};
  // The module path is tried first because it is more exact than the bare name, which may exist in
  // several files. When it settles nothing, the bare name still gets its turn.
  if (std::string_view through = module_base(name, file_path, self_id); !through.empty())
    return through;
  std::string_view found = class_named(simple, file_path, self_id);
  return found.empty() ? alias_base(simple, file_path, self_id) : found;
}

ModuleDefs collect_module_defs(const core::List& results) {
  ModuleDefs out;
  for (const core::Value& r : results) {
    const core::Value* scope_defs = r.get("_scope_defs");
    const core::Value* module =
        scope_defs && scope_defs->is_dict() ? scope_defs->get("<module>") : nullptr;
    out.set(required_str(r, "path"),
            module && module->is_dict() ? *module : core::Value::new_dict());
  }
  return out;
}

LinkSet merge_ancestry_links(const core::List& results, const IdSet& class_ids,
                             ClassBases& class_bases, const IdsByName& top_level_classes) {
  LinkSet links;
  // Both sides are views into the records, so `results` must stay unchanged while the map is in
  // use.
  std::unordered_map<std::string_view, std::string_view> langs;
  for (const core::Value& r : results) langs[required_str(r, "path")] = required_str(r, "language");

  // Ruby: every declaration of one reopened type, grouped by its tagged qualified name.
  OrderedMap<std::string, std::vector<std::string_view>> groups;
  for (const std::string& id : class_ids) {
    size_t sep = id.find("::");
    std::string_view file = std::string_view(id).substr(0, sep);
    auto lang = langs.find(file);
    if (lang == langs.end() || lang->second != "ruby") continue;
    // npos + 2 wraps round to 1, so without this check an id lacking "::" would be grouped under
    // itself minus its first character.
    std::string_view rest =
        sep == std::string::npos ? std::string_view() : std::string_view(id).substr(sep + 2);
    groups[rest].push_back(id);
  }
  for (const auto& g : groups) {
    if (g.value.size() < 2) continue;
    // Each ordered pair is linked, so every declaration reaches all the others directly: three
    // declarations make 3 * 2 = 6 links.
    for (std::string_view a : g.value)
      for (std::string_view b : g.value)
        if (a != b) link(class_bases, links, a, b);
  }

  // Rust: an impl written in another file than its type, with the one type of that name.
  for (const core::Value& r : results) {
    if (required_str(r, "language") != "rust") continue;
    const std::string& path = required_str(r, "path");
    for (const core::Value& v : list_or_empty(r, "_impl_types")) {
      const std::string& q = str_entry(v, "_impl_types");
      std::string impl_id = path + "::" + q;
      size_t dot = q.rfind('.');
      // Reduces the impl's qualified name to the key of the class table: Point#Impl becomes Point,
      // and with an outer part, m.Point#Impl does too.
      std::string bare = core::strip_uid_tags(
          dot == std::string::npos ? std::string_view(q) : std::string_view(q).substr(dot + 1));
      const IdList* cands = top_level_classes.find(bare);
      if (!cands) continue;
      std::string_view only;
      size_t n = 0;
      for (const std::string& c : *cands) {
        if (c == impl_id) continue;
        ++n;
        only = c;
      }
      // Zero candidates or several leave the impl unlinked, as the name alone cannot pick its
      // type.
      if (n != 1) continue;
      // Links both ways, so a lookup starting at the type finds the impl's methods and one
      // starting at the impl finds the type's.
      link(class_bases, links, impl_id, only);
      link(class_bases, links, only, impl_id);
    }
  }
  return links;
}

ClassAncestry build_class_ancestry(const core::List& results, const IdsByName& top_level_classes,
                                   const NameBindings& name_bindings) {
  ClassAncestry out;
  RawExtendsMap raw;
  for (const core::Value& r : results) collect_raw_extends(r, out.class_ids, raw);
  const ModuleDefs module_defs = collect_module_defs(results);
  const ModuleAliases aliases = build_module_aliases(results);
  const Reexports reexports = build_reexports(results);
  // The resolver keeps references and pointers to these local tables, so they are declared before
  // it and stay alive through the loop below.
  const AncestryResolver resolver(top_level_classes, name_bindings, module_defs, &aliases,
                                  &reexports);
  for (const auto& e : raw) {
    std::vector<std::string> ids;
    for (const std::string& name : e.value.names) {
      std::string_view id = resolver.resolve_base(name, e.value.file_path, e.key);
      if (!id.empty()) ids.emplace_back(id);
    }
    // A class with no resolved base gets no entry at all, so a failed find in class_bases means
    // that nothing is known above it.
    if (!ids.empty()) out.class_bases.set(e.key, std::move(ids));
  }
  out.merged_links =
      merge_ancestry_links(results, out.class_ids, out.class_bases, top_level_classes);
  return out;
}

std::string_view resolve_on_class_chain(std::string_view cls_id, std::string_view method,
                                        const ClassBases& class_bases, const MemberTable& members,
                                        SeenClasses& seen) {
  // Depth first with an explicit stack: bases pushed in reverse, so each base's whole
  // chain is searched before the next base, as a recursive walk would.
  std::vector<std::string_view> stack{cls_id};
  while (!stack.empty()) {
    std::string_view c = stack.back();
    stack.pop_back();
    // Classes are marked when popped, not when pushed, so one that is reachable by two paths is
    // searched at its earliest place in the order.
    if (!seen.insert(c).second) continue;
    if (const std::string* m = members.find(StrPairView{c, method})) return *m;
    // For D(B, C) with B(A), C is pushed before B, so the visits run D, B, A, C and a member of A
    // hides one of C. The pushed views point into class_bases, which must not change during the
    // search.
    if (const std::vector<std::string>* bases = class_bases.find(c))
      for (auto it = bases->rbegin(); it != bases->rend(); ++it) stack.push_back(*it);
  }
  return {};
}

std::string_view resolve_on_class_chain(std::string_view cls_id, std::string_view method,
                                        const ClassBases& class_bases, const MemberTable& members) {
  // A fresh set lets the lookup cover the whole chain. A set shared between calls skips the
  // classes visited before, even if a different member was sought then.
  SeenClasses seen;
  return resolve_on_class_chain(cls_id, method, class_bases, members, seen);
}

}  // namespace strelka2

#include "strelka2/resolve/callees.h"

#include "core/uid_tags.h"
#include "languages/tables.h"

namespace strelka2 {
namespace {

constexpr int CLASS_CLIMB_LIMIT = 50;
constexpr std::string_view MODULE_SUFFIX = "::<module>";

const ClassBases& no_bases() {
  static const ClassBases kEmpty;
  return kEmpty;
}

bool in_file(std::string_view id, std::string_view path) {
  return id.size() >= path.size() + 2 && id.compare(0, path.size(), path) == 0 &&
         id.compare(path.size(), 2, "::") == 0;
}

// The part after the last "::", then after the last ".".
std::string_view last_name_segment(std::string_view id) {
  size_t sep = id.rfind("::");
  if (sep != std::string_view::npos) id.remove_prefix(sep + 2);
  size_t dot = id.rfind('.');
  if (dot != std::string_view::npos) id.remove_prefix(dot + 1);
  return id;
}

bool is_module_node(std::string_view id, std::string_view path) {
  return id.size() == path.size() + MODULE_SUFFIX.size() && id.compare(0, path.size(), path) == 0 &&
         id.substr(path.size()) == MODULE_SUFFIX;
}

const IdList* ids_named(const IdsByName* table, std::string_view name) {
  return table ? table->find(name) : nullptr;
}

size_t count_of(const IdList* ids) { return ids ? ids->size() : 0; }

}  // namespace

std::string_view CalleeResolver::parent_of(std::string_view id) const {
  return t_.nodes.parent_of(id);
}

std::string_view CalleeResolver::enclosing_class(std::string_view parent_id) const {
  std::string_view cls = parent_id;
  for (int guard = 0; !cls.empty() && !t_.class_ids->contains(cls) && guard < CLASS_CLIMB_LIMIT;
       ++guard)
    cls = parent_of(cls);
  return !cls.empty() && t_.class_ids->contains(cls) ? cls : std::string_view();
}

std::string_view CalleeResolver::chain(std::string_view cls_id, std::string_view method) {
  seen_.clear();
  return fit_overload(resolve_on_class_chain(cls_id, method,
                                             t_.class_bases ? *t_.class_bases : no_bases(),
                                             t_.members, seen_),
                      method);
}

// The member table keeps one callable per name; where its container holds overloads of
// the name and exactly one takes the call's argument count, that one is meant.
std::string_view CalleeResolver::fit_overload(std::string_view hit, std::string_view name) const {
  if (hit.empty() || !argc_ || !t_.overloads || t_.overloads->empty()) return hit;
  const std::vector<Overload>* all = t_.overloads->find(StrPairView{parent_of(hit), name});
  if (!all) return hit;
  bool listed = false;
  size_t fits = 0;
  std::string_view only;
  for (const Overload& o : *all) {
    listed = listed || o.id == hit;
    if (o.arity.fits(*argc_) && fits++ == 0) only = o.id;
  }
  return listed && fits == 1 ? only : hit;
}

// Whether the file `path` includes `other`, directly or through the files it includes.
bool CalleeResolver::includes_file(std::string_view path, std::string_view other) {
  if (!t_.includes || t_.includes->empty()) return false;
  if (closure_of_ != path) {
    closure_of_.assign(path);
    closure_ = IdSet();
    std::vector<std::string_view> todo{path};
    while (!todo.empty()) {
      std::string_view at = todo.back();
      todo.pop_back();
      if (const std::vector<std::string>* next = t_.includes->find(at))
        for (const std::string& p : *next)
          if (!closure_.contains(p)) {
            closure_.add(p);
            todo.push_back(p);
          }
    }
  }
  return closure_.contains(other);
}

// Python: whether a function around the caller binds `name` (a closure's free name). Class
// bodies are no enclosing scope; the module's own names are left to the module rungs.
bool CalleeResolver::enclosing_binds(const CalleeQuery& q, std::string_view name) const {
  if (!q.scopes) return false;
  const std::string_view path = q.file_path;
  std::string_view current = parent_of(q.caller_id);
  for (size_t steps = 0; !current.empty() && !is_module_node(current, path) &&
                         in_file(current, path) && steps <= t_.nodes.size();
       ++steps) {
    if (!(t_.class_ids && t_.class_ids->contains(current)) &&
        q.scopes->binds_name(current.substr(path.size() + 2), name))
      return true;
    current = parent_of(current);
  }
  return false;
}

// Whether two imports of the caller's file bind `name` to different targets. The
// definitions they would reach (`func` in an imported module, or the imported name
// itself) are reported when at least two exist.
bool CalleeResolver::collision(const CalleeQuery& q, std::string_view name, std::string_view func) {
  if (!t_.collisions) return false;
  const std::vector<BoundName>* targets = t_.collisions->find(name);
  if (!targets) return false;
  std::vector<std::string_view> found;
  for (const BoundName& b : *targets) {
    const std::string_view want = b.name.empty() ? func : std::string_view(b.name);
    if (want.empty()) continue;
    std::string_view hit;
    for (const IdList* ids :
         {t_.top_level_by_name.find(want), ids_named(t_.top_level_classes, want)}) {
      if (ids)
        for (const std::string& id : *ids)
          if (stripped_is(id, b.path, want)) {
            hit = id;
            break;
          }
      if (!hit.empty()) break;
    }
    if (!hit.empty()) found.push_back(hit);
  }
  if (found.size() >= 2)
    for (std::string_view id : found) report(q, id);
  return true;
}

std::string_view CalleeResolver::member(std::string_view container, std::string_view name) const {
  const std::string* m = t_.members.find(StrPairView{container, name});
  return m ? std::string_view(*m) : std::string_view();
}

// Whether `id` without its UID tags reads file + "::" + name.
bool CalleeResolver::stripped_is(std::string_view id, std::string_view file,
                                 std::string_view name) {
  std::string_view plain = id;
  if (size_t tag = id.find('#'); tag != std::string_view::npos) {
    // Text before the first tag survives stripping: a foreign file fails without it.
    if (tag >= file.size() + 2 && !in_file(id, file)) return false;
    scratch_.clear();
    core::strip_uid_tags_to(scratch_, id);
    plain = scratch_;
  }
  return plain.size() == file.size() + 2 + name.size() && in_file(plain, file) &&
         plain.substr(file.size() + 2) == name;
}

void CalleeResolver::report(const CalleeQuery& q, std::string_view id) const {
  if (q.ambiguous_out) q.ambiguous_out->push_back(id);
}

// The top-level callable (or, with `classes_too`, the class) `name` of `file`; empty for none.
std::string_view CalleeResolver::defined_in(std::string_view file, std::string_view name,
                                            bool classes_too) {
  if (const IdList* fns = t_.top_level_by_name.find(name))
    for (const std::string& id : *fns)
      if (stripped_is(id, file, name)) return id;
  if (classes_too && t_.top_level_classes)
    if (const IdList* classes = t_.top_level_classes->find(name))
      for (const std::string& id : *classes)
        if (stripped_is(id, file, name)) return id;
  return {};
}

// What an imported name that its file does not define reaches through that file's own
// imports; empty when no chain of re-exports ends at a definition.
std::string_view CalleeResolver::reexported(const BoundName& from, bool classes_too) {
  if (!t_.all_bindings && !t_.reexports) return {};
  std::optional<BoundName> far =
      follow_reexports(from, t_.all_bindings, t_.reexports, [&](std::string_view f, std::string_view n) {
        return !defined_in(f, n, classes_too).empty();
      });
  return far ? defined_in(far->path, far->name, classes_too) : std::string_view();
}

std::string_view CalleeResolver::resolve(const CalleeQuery& q) {
  argc_ = q.argc;
  std::string_view parent_id = parent_of(q.caller_id);
  if ((q.callee == "super" || q.callee == "base") && t_.class_ids) return base_call(q, parent_id);
  if (q.callee.find('.') == std::string_view::npos) return bare_name(q);
  return dotted(q, parent_id);
}

// A bare super/base call: the enclosing class's bases, never a later rung.
std::string_view CalleeResolver::base_call(const CalleeQuery& q, std::string_view parent_id) {
  std::string_view cls = enclosing_class(parent_id);
  if (cls.empty() || !t_.class_bases) return {};
  const std::vector<std::string>* bases = t_.class_bases->find(cls);
  if (!bases) return {};
  if (q.language == "ruby") {
    // Ruby's super reaches the same-named method of the ancestry.
    std::string meth = core::strip_uid_tags(last_name_segment(q.caller_id));
    for (const std::string& base : *bases)
      if (std::string_view hit = chain(base, meth); !hit.empty()) return hit;
    return {};
  }
  for (const std::string& base : *bases) {
    std::string base_name = core::strip_uid_tags(last_name_segment(base));
    std::string_view hit = fit_overload(member(base, base_name), base_name);
    if (hit.empty()) hit = fit_overload(member(base, "constructor"), "constructor");
    if (!hit.empty()) return hit;
  }
  return {};
}

std::string_view CalleeResolver::bare_name(const CalleeQuery& q) {
  const std::string_view callee = q.callee;
  const std::string_view path = q.file_path;

  // B1: outward through the caller's own containers, stopping before its module node.
  // The containment links form a tree; the bound only keeps malformed tables finite.
  const bool implicit_this = languages::IMPLICIT_THIS_LANGS.contains(q.language);
  const bool python = q.language == "python";
  std::string_view current = q.caller_id;
  for (size_t steps = 0;
       !current.empty() && !is_module_node(current, path) && steps <= t_.nodes.size(); ++steps) {
    if (t_.class_ids && t_.class_ids->contains(current)) {
      if (implicit_this)
        if (std::string_view hit = chain(current, callee); !hit.empty()) return hit;
    } else if (std::string_view hit = member(current, callee); !hit.empty()) {
      return hit;
    } else if (python && t_.local_classes) {
      // A class the function body defines for itself.
      if (const std::string* cls = t_.local_classes->find(StrPairView{current, callee}))
        return *cls;
    }
    current = parent_of(current);
  }

  // A name the caller's scope binds as data (an assignment, a parameter) is that value, not
  // an import or a definition elsewhere. Only a definition in that scope itself answers
  // it: B1 found the nested ones; for the module's own scope, B3 finds them, and the order
  // of a module's imports and assignments is not known here, so its imports still decide.
  const bool module_caller = is_module_node(q.caller_id, path);
  bool bound_here = !languages::METHOD_CALL_LANGS.contains(q.language) &&
                    (binds_as_data(q.caller_locals, callee) ||
                     names_parameter(q.caller_params, callee));
  // Python: a loop, `with`, `except` or comprehension target of the scope, and a name a
  // function around it binds, are the caller's data as well.
  if (python && !bound_here && q.scopes)
    bound_here = q.scopes->binds_name(q.caller_id.substr(std::min(q.caller_id.size(),
                                                                  path.size() + 2)),
                                      callee) ||
                 enclosing_binds(q, callee);
  if (bound_here && !module_caller) return {};

  // Two imports binding the name to different targets: neither is proven.
  if (collision(q, callee, {})) return {};

  // B2: the file's own named import decides, hit or miss.
  if (t_.name_bindings && !t_.name_bindings->empty()) {
    if (const BoundName* bound = t_.name_bindings->find(callee)) {
      const bool classes_too = t_.top_level_classes && !t_.top_level_classes->empty();
      if (std::string_view own = defined_in(bound->path, bound->name, classes_too); !own.empty())
        return own;
      return reexported(*bound, classes_too);
    }
  }

  // B3: the caller's own file, functions and classes weighed together.
  const IdList* candidates = t_.top_level_by_name.find(callee);
  const IdList* cls_cands = ids_named(t_.top_level_classes, callee);
  const bool shared_namespace = languages::SHARED_NAMESPACE_LANGS.contains(q.language);
  std::string_view same_fn, same_cls;
  if (candidates)
    for (const std::string& id : *candidates)
      if (in_file(id, path)) {
        same_fn = id;
        break;
      }
  if (cls_cands)
    for (const std::string& id : *cls_cands)
      if (in_file(id, path)) {
        same_cls = id;
        break;
      }
  if (!same_fn.empty() && !same_cls.empty()) {
    if (!shared_namespace) return same_fn;
    report(q, same_fn);
    report(q, same_cls);
    return {};
  }
  if (!same_fn.empty()) return same_fn;
  if (!same_cls.empty()) return same_cls;
  if (bound_here) return {};
  if (q.file_names) {
    // A built-in name the file does not import is the language's own, and a name an outside
    // import binds is that module's: what the project defines under the name elsewhere is
    // no evidence, unless it could be a copy of that very module kept in the tree.
    if (q.file_names->builtin(callee, candidates, cls_cands)) return {};
    if (const OutsideSource* src = q.file_names->outside_source(callee)) {
      keep_from(candidates, *src, kept_fns_);
      keep_from(cls_cands, *src, kept_classes_);
      return unique_in_codebase(q, &kept_fns_, &kept_classes_);
    }
  }
  return unique_in_codebase(q, candidates, cls_cands);
}

void CalleeResolver::keep_from(const IdList* ids, const OutsideSource& src,
                               std::vector<std::string_view>& out) {
  out.clear();
  if (ids)
    for (const std::string& id : *ids)
      if (src.could_be(id)) out.push_back(id);
}

// B4, a definition unique in the codebase, and B5, the miss with what competed, over the
// callables and classes of the name (an IdList or a list of views).
template <class List>
std::string_view CalleeResolver::unique_in_codebase(const CalleeQuery& q, const List* candidates,
                                                    const List* cls_cands) {
  const std::string_view path = q.file_path;
  const bool shared_namespace = languages::SHARED_NAMESPACE_LANGS.contains(q.language);
  auto count_of = [](const List* ids) { return ids ? ids->size() : size_t{0}; };
  std::string_view linkage_refused, fn_hit, cls_hit;
  if (count_of(candidates) == 1) {
    std::string_view only = (*candidates)[0];
    // A file-local function of a file the caller includes (a header's static inline
    // function) is the caller's own after preprocessing.
    if (t_.static_ids && !t_.static_ids->empty() && t_.static_ids->contains(only) &&
        !in_file(only, path) && !includes_file(path, only.substr(0, only.find("::"))))
      linkage_refused = only;
    else
      fn_hit = only;
  }
  if (count_of(cls_cands) == 1) cls_hit = (*cls_cands)[0];
  if (!fn_hit.empty() && !cls_hit.empty()) {
    if (!shared_namespace) return fn_hit;
    report(q, fn_hit);
    report(q, cls_hit);
    return {};
  }
  if (!fn_hit.empty()) return fn_hit;
  if (!cls_hit.empty()) return cls_hit;

  if (q.ambiguous_out) {
    if (count_of(candidates) + count_of(cls_cands) >= 2) {
      if (candidates)
        for (std::string_view id : *candidates) report(q, id);
      if (cls_cands)
        for (std::string_view id : *cls_cands) report(q, id);
    } else if (!linkage_refused.empty()) {
      report(q, linkage_refused);
    }
  }
  return {};
}

std::string_view CalleeResolver::dotted(const CalleeQuery& q, std::string_view parent_id) {
  const std::string_view callee = q.callee;
  const std::string_view path = q.file_path;
  const size_t dot = callee.find('.');
  const std::string_view root = callee.substr(0, dot);
  const std::string_view method = callee.substr(dot + 1);
  const IdsByName* classes =
      t_.top_level_classes && !t_.top_level_classes->empty() ? t_.top_level_classes : nullptr;

  // D1: super.m / base.m searches the bases' chains only.
  if ((root == "super" || root == "base") && !method.empty() && t_.class_ids) {
    std::string_view cls = enclosing_class(parent_id);
    if (cls.empty() || !t_.class_bases) return {};
    if (const std::vector<std::string>* bases = t_.class_bases->find(cls))
      for (const std::string& base : *bases)
        if (std::string_view hit = chain(base, method); !hit.empty()) return hit;
    return {};
  }

  // D2: the class behind a receiver word.
  if (root == "self" || root == "cls" || root == "this" || root == "Self") {
    if (parent_id.empty()) return {};
    if (!t_.class_ids) return member(parent_id, method);
    std::string_view cls = enclosing_class(parent_id);
    if (cls.empty()) return member(parent_id, method);
    if (size_t inner = method.find('.'); inner != std::string_view::npos && t_.instance_of) {
      std::string_view field = method.substr(0, inner);
      if (const std::string* type = last_typed(*t_.instance_of, cls, field))
        if (std::string_view hit = chain(*type, method.substr(inner + 1)); !hit.empty()) return hit;
    }
    return chain(cls, method);
  }

  // D3: Ruby construction and callable objects.
  if (q.language == "ruby" && classes) {
    if (callee.size() >= 4 && callee.substr(callee.size() - 4) == ".new") {
      std::string_view cls_name = callee.substr(0, callee.size() - 4);
      if (size_t d = cls_name.rfind('.'); d != std::string_view::npos)
        cls_name.remove_prefix(d + 1);
      std::string_view target;
      if (const IdList* cands = classes->find(cls_name); cands && !cands->empty()) {
        for (const std::string& id : *cands)
          if (in_file(id, path)) {
            target = id;
            break;
          }
        if (target.empty() && cands->size() == 1) target = (*cands)[0];
        if (target.empty() && cands->size() >= 2) {
          // One class reopened in several files: all share the text after the first "::".
          auto qualified = [](std::string_view id) {
            size_t sep = id.find("::");
            return sep == std::string_view::npos ? std::string_view() : id.substr(sep + 2);
          };
          std::string_view first = qualified((*cands)[0]);
          bool one_class = true;
          for (const std::string& id : *cands) one_class = one_class && qualified(id) == first;
          if (one_class) target = (*cands)[0];
        }
      }
      if (!target.empty()) {
        std::string_view init = chain(target, "initialize");
        return init.empty() ? target : init;
      }
    }
    if (method == "call")
      if (std::string_view own = member(q.caller_id, root); !own.empty()) return own;
  }

  // D4: a local the caller's scope constructed; the first covering interval decides.
  if (t_.instance_of && q.line) {
    if (const std::string* type = typed_local_at(*t_.instance_of, q.caller_id, root, *q.line))
      if (std::string_view hit = chain(*type, method); !hit.empty()) return hit;
  }

  // D5: a class imported by name.
  if (t_.name_bindings && !t_.name_bindings->empty() && classes &&
      !(t_.collisions && t_.collisions->contains(root))) {
    if (const BoundName* bound = t_.name_bindings->find(root)) {
      std::string_view only;
      size_t n = 0;
      if (const IdList* cands = classes->find(bound->name))
        for (const std::string& id : *cands)
          if (in_file(id, bound->path) && n++ == 0) only = id;
      if (n == 0) only = reexported(*bound, true);
      if (n <= 1 && !only.empty() && t_.class_ids && t_.class_ids->contains(only))
        if (std::string_view hit = chain(only, method); !hit.empty()) return hit;
    }
  }

  // D6: a class by name, unless a local of the caller shadows it.
  if (classes && !method.empty() && !(q.caller_locals && q.caller_locals->contains(root))) {
    const IdList* cands = classes->find(root);
    std::string_view owner;
    if (cands) {
      for (const std::string& id : *cands)
        if (in_file(id, path)) {
          owner = id;
          break;
        }
    }
    // Outside the caller's file, only a class that could be the outside module's own
    // answers a name an outside import binds.
    kept_classes_.clear();
    const OutsideSource* src = q.file_names ? q.file_names->outside_source(root) : nullptr;
    if (owner.empty() && src) keep_from(cands, *src, kept_classes_);
    const size_t n = src ? kept_classes_.size() : count_of(cands);
    auto nth = [&](size_t i) { return src ? kept_classes_[i] : std::string_view((*cands)[i]); };
    if (owner.empty() && n == 1) owner = nth(0);
    if (!owner.empty()) {
      if (std::string_view hit = chain(owner, method); !hit.empty()) return hit;
    } else if (n >= 2 && q.ambiguous_out) {
      // Every class of the name that has the member competes, even a single one.
      const size_t first = q.ambiguous_out->size();
      for (size_t i = 0; i < n; ++i) {
        std::string_view id = nth(i);
        std::string_view hit = chain(id, method);
        if (hit.empty()) continue;
        bool known = false;
        for (size_t j = first; j < q.ambiguous_out->size() && !known; ++j)
          known = (*q.ambiguous_out)[j] == hit;
        if (!known) q.ambiguous_out->push_back(hit);
      }
    }
  }

  // D7: a module alias of the caller's file decides.
  if (!t_.module_aliases || t_.module_aliases->empty()) return {};
  const size_t last = callee.rfind('.');
  if (collision(q, callee.substr(0, last), callee.substr(last + 1))) return {};
  const std::string* target_file = t_.module_aliases->find(callee.substr(0, last));
  if (!target_file || target_file->empty()) return {};
  const std::string_view func = callee.substr(last + 1);
  auto unique_in_target = [&](const IdList* ids) {
    std::string_view only;
    size_t n = 0;
    if (ids)
      for (const std::string& id : *ids)
        if (in_file(id, *target_file) && n++ == 0) only = id;
    return n == 1 ? only : std::string_view();
  };
  if (std::string_view fn = unique_in_target(t_.top_level_by_name.find(func)); !fn.empty())
    return fn;
  if (classes)
    if (std::string_view cls = unique_in_target(classes->find(func)); !cls.empty()) return cls;
  // A module that defines nothing of the name may pass it on from another file (a
  // package's `__init__.py`).
  if (!defined_in(*target_file, func, classes != nullptr).empty()) return {};
  return reexported(BoundName{*target_file, std::string(func)}, classes != nullptr);
}

}  // namespace strelka2

/*
 * Turns assignment texts that look like constructions into class ids that hold over line ranges,
 * kept per scope and variable. For the whole tree, the Ruby paths are gathered from all records
 * first, then each record yields a fragment that is moved into the result. Within a record, an
 * assignment's text gives a type name, and the class choice maps that name to an id in the class
 * table or drops the assignment. Receiver entries are added after the assignments, and the two
 * lookups at the end depend on that order.
 */
#include "strelka2/resolve/ctor_locals.h"

#include <algorithm>

#include "core/regex.h"
#include "core/text.h"
#include "core/uid_tags.h"
#include "strelka2/resolve/record_access.h"
#include "strelka2/resolve/scope_names.h"

namespace strelka2 {
namespace {

// The static local compiles the patterns once, on first use, and later calls share them.
const std::array<core::Regex, 5>& ctor_patterns() {
  static const std::array<core::Regex, 5> kPatterns = {
      core::Regex(CTOR_RHS_PATTERNS[0]), core::Regex(CTOR_RHS_PATTERNS[1]),
      core::Regex(CTOR_RHS_PATTERNS[2]), core::Regex(CTOR_RHS_PATTERNS[3]),
      core::Regex(CTOR_RHS_PATTERNS[4])};
  return kPatterns;
}

bool ascii_ident_start(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

// The separator check keeps one path from matching a longer one: "a.py" fits "a.py::Dog#Class" but
// not "a.pyx::Dog#Class". The size test comes first because compare throws when its start lies
// past the end of the id.
bool starts_with_file(std::string_view id, std::string_view path) {
  return id.size() >= path.size() + 2 && id.compare(0, path.size(), path) == 0 &&
         id.compare(path.size(), 2, "::") == 0;
}

// The top-level class `name` of `file`, or the one the file passes on from another.
const std::string* imported_class(const BoundName& from, const IdsByName& top_level_classes,
                                  const NameBindings* bindings, const Reexports* reexports) {
  // The whole text after the path, tags stripped, must equal the name, so a class nested in
  // another one is passed over even when the table lists it under the same short name. The
  // returned pointer refers to the table's own string.
  auto in = [&](std::string_view f, std::string_view name) -> const std::string* {
    if (const IdList* cands = top_level_classes.find(name))
      for (const std::string& id : *cands)
        if (starts_with_file(id, f) && id.find("::") == f.size() &&
            core::strip_uid_tags(std::string_view(id).substr(f.size() + 2)) == name)
          return &id;
    return nullptr;
  };
  if (const std::string* own = in(from.path, from.name)) return own;
  // Re-exports are followed only after the named file itself has no such class. The predicate
  // tells the walk where to stop, and since the walk yields a file and a name, the id is looked up
  // once more with that name, which may differ from the one asked for.
  std::optional<BoundName> far = follow_reexports(
      from, bindings, reexports,
      [&](std::string_view f, std::string_view n) { return in(f, n) != nullptr; });
  return far ? in(far->path, far->name) : nullptr;
}

// A class of that name in the assigning file, else the only one, else one Ruby class
// reopened in several Ruby files; nullptr when the name stays unsettled. Outside the
// assigning file, a built-in name it does not import constructs no project class, and a
// name an outside import binds only a class that could be that module's own. A name a
// project import binds is the class that import reaches, even where another scope imports
// the name from outside.
const std::string* choose_class(std::string_view type_name, std::string_view path,
                                const IdsByName& top_level_classes, const IdSet& ruby_paths,
                                const FileNames& names, const NameBindings* bindings,
                                const Reexports* reexports) {
  // No candidates does not end the search yet: an import may bind a local alias that no class is
  // called by, so the binding is tried before the null check below.
  const IdList* cands = top_level_classes.find(type_name);
  if (cands)
    for (const std::string& id : *cands)
      if (starts_with_file(id, path)) return &id;
  if (const BoundName* bound = names.project_bindings.find(type_name))
    if (!names.colliding_bindings.contains(type_name))
      if (const std::string* cls = imported_class(*bound, top_level_classes, bindings, reexports))
        return cls;
  if (!cands || cands->empty()) return nullptr;
  if (names.builtin(type_name, nullptr, cands)) return nullptr;
  if (const OutsideSource* src = names.outside_source(type_name)) {
    const std::string* only = nullptr;
    size_t n = 0;
    // The short circuit makes n count only ids that could_be accepts, while `only` keeps the
    // first. Two accepted ids give n == 2 and nullptr. This branch returns even when n is 0, so a
    // lone candidate that fails the test is not picked up by the single-candidate rule below.
    for (const std::string& id : *cands)
      if (src->could_be(id) && n++ == 0) only = &id;
    return n == 1 ? only : nullptr;
  }
  if (cands->size() == 1) return &(*cands)[0];
  // Several candidates count as one class when the text after the path is the same in each and
  // each file is Ruby. "a.rb::Dog#Class" and "b.rb::Dog#Class" both leave "Dog#Class", so the
  // first id in table order stands for them; "b.rb::Zoo#Module.Dog#Class" leaves a different text
  // and the name stays unsettled.
  std::string_view first_qualified;
  for (size_t i = 0; i < cands->size(); ++i) {
    std::string_view id = (*cands)[i];
    size_t sep = id.find("::");
    if (sep == std::string_view::npos) return nullptr;
    std::string_view qualified = id.substr(sep + 2);
    if (i == 0)
      first_qualified = qualified;
    else if (qualified != first_qualified)
      return nullptr;
    if (!ruby_paths.contains(id.substr(0, sep))) return nullptr;
  }
  return &(*cands)[0];
}

// An entry that is not a dict is reported as a missing key, and a bool passes as an integer.
// Nothing here catches the error, so one bad entry ends the whole run instead of being skipped.
int64_t line_of(const core::Value& entry) {
  const core::Value* v = entry.is_dict() ? entry.get("line") : nullptr;
  if (!v) throw RecordError(RecordError::Kind::missing_key, "line", "record has no key 'line'");
  if (!v->is_int() && !v->is_bool())
    throw RecordError(RecordError::Kind::wrong_type, "line",
                      "record key 'line' must hold an integer");
  return v->as_int();
}

// A missing key, a null and a value of another type all come back as nullptr, so callers treat
// them alike as nothing to read.
const core::Dict* dict_or_null(const core::Value& r, std::string_view key) {
  const core::Value* v = r.get(key);
  return v && v->is_dict() ? &v->as_dict() : nullptr;
}

}  // namespace

// For "a.b.Config()" the scan stops at i = 10 with last_dot = 3, giving "a.b" and the 10 - 3 - 1 =
// 6 characters of "Config". Both views point into `rhs`, which must outlive them. Identifiers are
// ASCII throughout here, unlike the regex shapes.
std::optional<std::pair<std::string_view, std::string_view>> qualified_ctor(std::string_view rhs) {
  auto ident_start = [](char c) { return ascii_ident_start(c); };
  auto ident = [](char c) { return ascii_ident_start(c) || (c >= '0' && c <= '9'); };
  size_t i = 0, last_dot = std::string_view::npos;
  while (true) {
    if (i >= rhs.size() || !ident_start(rhs[i])) return std::nullopt;
    while (i < rhs.size() && ident(rhs[i])) ++i;
    if (i < rhs.size() && rhs[i] == '.') {
      last_dot = i++;
      continue;
    }
    break;
  }
  // A call without a dot, such as "Dog()", belongs to ctor_type_name.
  if (last_dot == std::string_view::npos) return std::nullopt;
  size_t j = i;
  while (j < rhs.size() && (rhs[j] == ' ' || rhs[j] == '\t')) ++j;
  if (j >= rhs.size() || rhs[j] != '(') return std::nullopt;
  return std::pair{rhs.substr(0, last_dot), rhs.substr(last_dot + 1, i - last_dot - 1)};
}

// The shape alone decides, so "make_dog(1)" yields "make_dog"; it is the later lookup in the class
// table that discards plain function calls. For "zoo::pets::Dog::create(4)" the type is the
// segment before the last, "Dog".
std::optional<std::string> ctor_type_name(std::string_view rhs) {
  // Every shape begins with an ASCII letter or underscore ("new" included).
  if (rhs.empty() || !ascii_ident_start(rhs[0])) return std::nullopt;
  for (const core::Regex& re : ctor_patterns()) {
    core::Match m = re.match(rhs);
    if (m) return std::string(m.group(1));
  }
  return std::nullopt;
}

IdSet ruby_paths(const core::List& results) {
  IdSet out;
  for (const core::Value& r : results) {
    const std::string* language = optional_str(r, "language");
    if (language && *language == "ruby") out.add(required_str(r, "path"));
  }
  return out;
}

InstanceOf instance_types_for_file(const core::Value& r, const IdsByName& top_level_classes,
                                   const IdSet& ruby_paths, const NameBindings* bindings,
                                   const Reexports* reexports) {
  InstanceOf out;
  const std::string& path = required_str(r, "path");
  const FileNames in_scope = file_names(r);
  std::string scope_id;
  std::vector<std::pair<int64_t, const core::Value*>> seq;
  if (const core::Dict* scopes = dict_or_null(r, "_scope_defs")) {
    for (const auto& [scope_key, names] : *scopes) {
      if (!names.is_dict()) continue;
      scope_id.assign(path).append("::").append(scope_key);
      // Set when the first typed variable turns up, so a scope without one leaves no key in the
      // result. The pointer stays usable because no other scope is added to `out` while this one
      // is being read.
      VarIntervals* vars = nullptr;
      for (const auto& [name, entries] : names.as_dict()) {
        if (!entries.is_sequence()) continue;
        seq.clear();
        // Entries of every kind are collected, since an assignment that constructs nothing still
        // ends the interval before it.
        for (const core::Value& e : entries.as_list()) seq.emplace_back(line_of(e), &e);
        // Stability matters for entries on one line: they keep their recorded order, so the later
        // one takes effect.
        std::stable_sort(seq.begin(), seq.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        std::vector<TypedInterval> intervals;
        for (size_t i = 0; i < seq.size(); ++i) {
          const core::Value& e = *seq[i].second;
          const std::string* kind = optional_str(e, "kind");
          if (!kind || (*kind != "call" && *kind != "literal")) continue;
          const std::string_view rhs = core::text::strip(required_str(e, "rhs"));
          std::optional<std::string> type_name = ctor_type_name(rhs);
          const std::string* cls = nullptr;
          // The module form is tried only when no shape matched. "Dog.new(3)" would fit both
          // readers, and the first one settles it even if choose_class finds no class.
          if (type_name)
            cls = choose_class(*type_name, path, top_level_classes, ruby_paths, in_scope, bindings,
                               reexports);
          else if (auto through = qualified_ctor(rhs))
            // A construction through a module the file imported whole.
            if (const std::string* file = in_scope.module_aliases.find(through->first))
              cls = imported_class(BoundName{*file, std::string(through->second)},
                                   top_level_classes, bindings, reexports);
          if (!cls) continue;
          std::optional<int64_t> end;
          if (i + 1 < seq.size()) end = seq[i + 1].first;
          intervals.push_back(TypedInterval{*cls, seq[i].first, end});
        }
        if (intervals.empty()) continue;
        if (!vars) vars = &out[scope_id];
        (*vars)[name] = std::move(intervals);
      }
    }
  }
  if (const core::Dict* receivers = dict_or_null(r, "_recv_scopes")) {
    for (const auto& [method_key, pair] : *receivers) {
      if (!pair.is_sequence() || pair.size() < 2) continue;
      const core::Value& var = pair[0];
      const core::Value& owner = pair[1];
      if (!var.is_str() || !owner.is_str()) continue;
      scope_id.assign(path).append("::").append(method_key);
      // Appending puts the receiver behind any assignment intervals of the same variable, so
      // typed_local_at prefers those where both cover a line. The owner id is built from the texts
      // and not looked up in the class table.
      out[scope_id][var.as_str()].push_back(
          TypedInterval{path + "::" + owner.as_str(), 0, std::nullopt});
    }
  }
  return out;
}

// The value replaced is a scope's whole variable map; variables from the two sides are not
// combined.
void merge_instance_types(InstanceOf& into, const InstanceOf& fragment) {
  for (const auto& e : fragment) into.set(e.key, e.value);
}

InstanceOf infer_instance_types(const core::List& results, const IdsByName& top_level_classes,
                                const NameBindings* bindings, const Reexports* reexports) {
  // Must be complete before the loop, as a class choice in one file may depend on the language of
  // files that come later.
  IdSet ruby = ruby_paths(results);
  InstanceOf out;
  for (const core::Value& r : results) {
    InstanceOf fragment =
        instance_types_for_file(r, top_level_classes, ruby, bindings, reexports);
    for (auto& e : fragment) out.set(e.key, std::move(e.value));
  }
  return out;
}

const std::string* typed_local_at(const InstanceOf& instance_of, std::string_view scope_id,
                                  std::string_view variable, int64_t line) {
  const VarIntervals* vars = instance_of.find(scope_id);
  const std::vector<TypedInterval>* intervals = vars ? vars->find(variable) : nullptr;
  if (!intervals) return nullptr;
  for (const TypedInterval& iv : *intervals)
    if (iv.start_line <= line && (!iv.end_line || line < *iv.end_line)) return &iv.type;
  return nullptr;
}

// In a method with a receiver this is the receiver's type, even if the variable was assigned later
// in the body, because that interval is stored last.
const std::string* last_typed(const InstanceOf& instance_of, std::string_view scope_id,
                              std::string_view variable) {
  const VarIntervals* vars = instance_of.find(scope_id);
  const std::vector<TypedInterval>* intervals = vars ? vars->find(variable) : nullptr;
  if (!intervals || intervals->empty()) return nullptr;
  return &intervals->back().type;
}

}  // namespace strelka2

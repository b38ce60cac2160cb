/*
 * Turns the name mentions stored in per-file records into sorted rows saying which scope refers to
 * which top-level symbol. resolve_references first builds the lookup tables over all records,
 * because a mention in one file may name a symbol of another. resolve_references_for_file then
 * takes the mentions out of a record and asks a ReferenceResolver for the symbol behind each name,
 * grouping the hits into a fragment. reference_rows merges the fragments last.
 */
#include "strelka2/resolve/references.h"

#include <algorithm>

#include "core/uid_tags.h"
#include "strelka2/resolve/record_access.h"

namespace strelka2 {
namespace {

constexpr std::string_view MODULE_SCOPE = "<module>";

// The two extra characters are the "::" after the path, so "a.pyx::f" is not taken to be in
// "a.py".
bool in_file(std::string_view id, std::string_view path) {
  return id.size() >= path.size() + 2 && id.compare(0, path.size(), path) == 0 &&
         id.compare(path.size(), 2, "::") == 0;
}

// The lookups of one record's mentions, with scratch space reused across mentions.
class ReferenceResolver {
 public:
  ReferenceResolver(const CallTables& t, const ModuleDefNames& defs, std::string_view file_path)
      : t_(t),
        defs_(defs),
        file_(file_path),
        aliases_(t.module_aliases.find(file_path)),
        bindings_(t.name_bindings.find(file_path)) {}

  // The held symbol's id, or empty. A binding id is built in scratch space and stays
  // valid until the next call.
  std::string_view resolve_one(std::string_view name) {
    // A dotted name goes only through the file's imports; a plain one is tried in its own file,
    // then as an imported name, then across the whole run.
    if (name.find('.') != std::string_view::npos) return dotted(name);
    if (std::string_view own = top_level_id(file_, name); !own.empty()) return own;
    // An imported name is final: when the bound file does not define it the result is empty, and a
    // same-named symbol elsewhere is not considered.
    if (bindings_)
      if (const BoundName* bound = bindings_->find(name))
        return top_level_id(bound->path, bound->name);
    return unique(name);
  }

 private:
  std::string_view dotted(std::string_view name) {
    // The longest prefix that is an alias of the file decides; the held name is the
    // segment right after it.
    if (aliases_ && !aliases_->empty()) {
      // For "a.b.c" this tries "a.b", then "a". The end > 0 test also keeps end - 1 from wrapping
      // at a leading dot.
      for (size_t end = name.rfind('.'); end != std::string_view::npos && end > 0;
           end = name.rfind('.', end - 1)) {
        // With "u" an alias of util.py, "u.parse_row.attr" fails on "u.parse_row", matches "u" and
        // looks up parse_row in util.py. An empty result there is returned as it is.
        if (const std::string* target = aliases_->find(name.substr(0, end))) {
          std::string_view held = name.substr(end + 1);
          held = held.substr(0, held.find('.'));
          return top_level_id(*target, held);
        }
      }
      // The first segment as the only prefix left: a leading "." gives an empty one.
      if (name.front() == '.')
        if (const std::string* target = aliases_->find(std::string_view())) {
          std::string_view held = name.substr(1);
          return top_level_id(*target, held.substr(0, held.find('.')));
        }
    }
    // Without a matching alias the first segment may be an imported name. The mention then counts
    // for that symbol itself: "Settings.DEBUG" gives Settings, and the rest of the name is
    // ignored.
    if (!bindings_) return {};
    const BoundName* bound = bindings_->find(name.substr(0, name.find('.')));
    return bound ? top_level_id(bound->path, bound->name) : std::string_view();
  }

  // Accepts a name only when the functions, classes and module-level bindings of the run add up to
  // one candidate. A function in x.py and a binding of the same name in w.py count two, so the
  // name stays unresolved.
  std::string_view unique(std::string_view name) {
    const IdList* fns = t_.top_level_by_name.find(name);
    const IdList* classes = t_.top_level_classes.find(name);
    const std::vector<std::string>* files = defs_.files_binding(name);
    const size_t n =
        (fns ? fns->size() : 0) + (classes ? classes->size() : 0) + (files ? files->size() : 0);
    if (n != 1) return {};
    if (fns && !fns->empty()) return (*fns)[0];
    if (classes && !classes->empty()) return (*classes)[0];
    // The total is one and both id lists are empty here, so files is non-null and holds the single
    // entry.
    binding_.assign((*files)[0]).append("::").append(name);
    return binding_;
  }

  // Returns the id as the table holds it, tags included; a module-level binding has no stored id,
  // so a plain file::name is composed. Functions win over classes, and both over bindings.
  std::string_view top_level_id(std::string_view file, std::string_view name) {
    if (const IdList* fns = t_.top_level_by_name.find(name))
      for (const std::string& id : *fns)
        if (stripped_is(id, file, name)) return id;
    if (const IdList* classes = t_.top_level_classes.find(name))
      for (const std::string& id : *classes)
        if (stripped_is(id, file, name)) return id;
    if (defs_.binds(file, name)) {
      binding_.assign(file).append("::").append(name);
      return binding_;
    }
    return {};
  }

  // Compares the id without its tags, so "util.py::run#Function" matches file util.py and name
  // run: 7 + 2 + 3 = 12 characters.
  bool stripped_is(std::string_view id, std::string_view file, std::string_view name) {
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

  const CallTables& t_;
  const ModuleDefNames& defs_;
  std::string_view file_;
  const OrderedMap<std::string, std::string>* aliases_;
  const OrderedMap<std::string, BoundName>* bindings_;
  // Kept apart because resolve_one may return a view of binding_, while scratch_ is overwritten by
  // each tagged comparison.
  std::string scratch_, binding_;
};

bool key_less(const ReferenceKey& a, const ReferenceKey& b) {
  if (int c = a.scope.compare(b.scope)) return c < 0;
  if (int c = a.symbol.compare(b.symbol)) return c < 0;
  return a.kind < b.kind;
}

bool key_equal(const ReferenceKey& a, const ReferenceKey& b) {
  return a.scope == b.scope && a.symbol == b.symbol && a.kind == b.kind;
}

int64_t line_of(const core::Value& mention) {
  const core::Value* v = mention.get("line");
  if (!v) throw RecordError(RecordError::Kind::missing_key, "line", "record has no key 'line'");
  // A bool is let through because Python's bool is a subclass of int.
  if (!v->is_int() && !v->is_bool())
    throw RecordError(RecordError::Kind::wrong_type, "line",
                      "record key 'line' must hold an integer");
  return v->as_int();
}

}  // namespace

ModuleDefNames::ModuleDefNames(OrderedMap<std::string, NameSet> by_path)
    : by_path_(std::move(by_path)) {
  // by_path has been moved from by now, so the member is walked. Its order gives each name's file
  // list its run order.
  for (const auto& e : by_path_)
    for (const std::string& name : e.value) {
      auto it = by_name_.find(name);
      if (it == by_name_.end()) it = by_name_.emplace(name, std::vector<std::string>()).first;
      it->second.push_back(e.key);
    }
}

bool ModuleDefNames::binds(std::string_view path, std::string_view name) const {
  const NameSet* names = by_path_.find(path);
  return names && names->find(name) != names->end();
}

const std::vector<std::string>* ModuleDefNames::files_binding(std::string_view name) const {
  auto it = by_name_.find(name);
  return it == by_name_.end() ? nullptr : &it->second;
}

ModuleDefNames module_def_names(const core::List& results) {
  OrderedMap<std::string, ModuleDefNames::NameSet> by_path;
  for (const core::Value& r : results) {
    ModuleDefNames::NameSet names;
    const core::Value* defs = r.get("_scope_defs");
    const core::Value* module = defs && defs->is_dict() ? defs->get(MODULE_SCOPE) : nullptr;
    if (module && module->is_dict())
      for (const auto& [name, _] : module->as_dict()) names.insert(name);
    by_path.set(required_str(r, "path"), std::move(names));
  }
  return ModuleDefNames(std::move(by_path));
}

ReferenceFragment resolve_references_for_file(const core::Value& f, const CallTables& t,
                                              const ModuleDefNames& module_defs) {
  ReferenceFragment fragment;
  const std::string& path = required_str(f, "path");
  // f is const only as a handle: pop changes the dict the caller's record refers to, so a second
  // run over the same record finds no mentions.
  core::Value mentions = f.as_dict().pop("mentions");
  if (!mentions.is_sequence()) return fragment;

  ReferenceResolver resolver(t, module_defs, path);
  std::unordered_map<std::string, size_t, ModuleDefNames::Hash, std::equal_to<>> slot_of;
  std::string scope_id, slot_key;
  for (const core::Value& item : mentions.as_list()) {
    const core::Value& m = dict_entry(item, "mentions");
    const std::string& scope = required_str(m, "scope");
    scope_id.assign(path).append("::").append(scope);
    if (scope != MODULE_SCOPE && !t.nodes.contains(scope_id)) continue;
    // The required keys are read before the lookup, so a malformed mention raises RecordError even
    // if its name would not resolve.
    const std::string& name = required_str(m, "name");
    const std::string& kind = required_str(m, "kind");
    const int64_t line = line_of(m);
    std::string_view symbol = resolver.resolve_one(name);
    // The second test drops a symbol's mention of itself, such as run named inside run.
    if (symbol.empty() || symbol == scope_id) continue;
    // The zero bytes keep the parts apart; without them "ab" + "c" and "a" + "bc" would give the
    // same key.
    slot_key.assign(scope_id).push_back('\0');
    slot_key.append(symbol).push_back('\0');
    slot_key.append(kind);
    auto it = slot_of.find(slot_key);
    if (it == slot_of.end()) {
      // An index stays valid when the fragment grows, which a pointer would not. The symbol is
      // copied below because the next resolve_one call may overwrite the text behind the view.
      it = slot_of.emplace(slot_key, fragment.size()).first;
      fragment.push_back(ReferenceEntry{{scope_id, std::string(symbol), kind}, {}});
    }
    fragment[it->second].lines.push_back(line);
  }
  return fragment;
}

core::Value reference_rows(const std::vector<const ReferenceFragment*>& fragments) {
  std::vector<const ReferenceEntry*> entries;
  for (const ReferenceFragment* fragment : fragments)
    for (const ReferenceEntry& e : *fragment) entries.push_back(&e);
  // Stability keeps equal keys in fragment order, which the choice of the later entry below
  // depends on.
  std::stable_sort(
      entries.begin(), entries.end(),
      [](const ReferenceEntry* a, const ReferenceEntry* b) { return key_less(a->key, b->key); });
  core::List rows;
  rows.reserve(entries.size());
  std::vector<int64_t> lines;
  for (size_t i = 0; i < entries.size(); ++i) {
    // Of equal keys the later entry holds.
    if (i + 1 < entries.size() && key_equal(entries[i]->key, entries[i + 1]->key)) continue;
    const ReferenceEntry& e = *entries[i];
    lines = e.lines;
    std::sort(lines.begin(), lines.end());
    lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
    core::List sites(lines.begin(), lines.end());
    rows.push_back(core::Value::new_dict({{"scope", core::Value(e.key.scope)},
                                          {"symbol", core::Value(e.key.symbol)},
                                          {"kind", core::Value(e.key.kind)},
                                          {"sites", core::Value::new_list(std::move(sites))}}));
  }
  return core::Value::new_list(std::move(rows));
}

core::Value resolve_references(const core::List& results) {
  // Only the five tables this pass reads; the ancestry and the typed locals of a full
  // bundle would go unread.
  CallTables t;
  SymbolIndexes symbols = build_symbol_indexes(results);
  t.nodes = std::move(symbols.nodes);
  t.top_level_by_name = std::move(symbols.top_level_by_name);
  t.top_level_classes = std::move(symbols.top_level_classes);
  t.module_aliases = build_module_aliases(results);
  t.name_bindings = build_name_bindings(results);
  const ModuleDefNames defs = module_def_names(results);

  std::vector<ReferenceFragment> fragments;
  fragments.reserve(results.size());
  for (const core::Value& f : results) fragments.push_back(resolve_references_for_file(f, t, defs));
  std::vector<const ReferenceFragment*> views;
  views.reserve(fragments.size());
  for (const ReferenceFragment& fr : fragments) views.push_back(&fr);
  return reference_rows(views);
}

}  // namespace strelka2

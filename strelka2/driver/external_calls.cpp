/*
 * Collects the calls left without a resolved target into one table, keyed by path and calling
 * scope, with one entry per distinct callee. For each record a RecordCalls first gathers the
 * evidence: tokens of unresolved imports, scope definitions, parameters and binds. Its `add_to`
 * then takes the calls off the record, groups them by caller, orders each group by line and asks
 * `reason_for` whether a callee is external or unresolved and why. The evidence is held as views
 * and pointers into the record, which must therefore outlive the object.
 */
#include "strelka2/driver/external_calls.h"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/text.h"
#include "strelka2/resolve/ordered_map.h"
#include "strelka2/resolve/record_access.h"
#include "strelka2/resolve/scope_names.h"

namespace strelka2 {
namespace {

constexpr std::string_view MODULE_SCOPE = "<module>";

using TokenSet = std::unordered_set<std::string_view>;

[[noreturn]] void missing(std::string_view key) {
  throw RecordError(RecordError::Kind::missing_key, std::string(key),
                    "record has no key '" + std::string(key) + "'");
}

// A value that is not a dict is reported like a dict without the key.
const core::Value& required(const core::Value& d, std::string_view key) {
  const core::Value* v = d.is_dict() ? d.get(key) : nullptr;
  if (!v) missing(key);
  return *v;
}

// A bool is accepted as well as an integer; anything else raises, so the sort has a number for
// every call.
int64_t line_of(const core::Value& call) {
  const core::Value& v = required(call, "line");
  if (!v.is_int() && !v.is_bool())
    throw RecordError(RecordError::Kind::wrong_type, "line",
                      "record key 'line' must hold an integer");
  return v.as_int();
}

// Null stands for no scopes at all, an unknown scope and a scope that is not a dict, so callers
// test one pointer.
const core::Dict* scope_names(const core::Dict* scope_defs, std::string_view scope) {
  if (!scope_defs) return nullptr;
  const core::Value* names = scope_defs->find(scope);
  return names && names->is_dict() ? &names->as_dict() : nullptr;
}

// The callee text before its first "." or "::", whichever comes first.
std::string_view root_of(std::string_view callee) {
  // A failed find gives npos, the largest size, so the minimum picks the separator that exists:
  // `a::b.c` gives a, and `save`, with neither, is returned whole.
  return callee.substr(0, std::min(callee.find('.'), callee.find("::")));
}

// Takes the first code point rather than the first byte, so an initial outside ASCII is judged
// correctly too.
bool upper_initial(std::string_view root) {
  return !root.empty() && core::text::isupper(core::text::cp_prefix(root, 1));
}

// The name with every "." written "::".
std::string supposed_of(std::string_view name) {
  std::string out;
  // Each "." adds one byte, so up to eight of them fit without growing again; `os.path.join`
  // becomes `os::path::join`.
  out.reserve(name.size() + 8);
  for (char ch : name) {
    if (ch == '.')
      out.append("::");
    else
      out.push_back(ch);
  }
  return out;
}

// The reason is a view of a string literal, so it can be returned and kept freely.
struct Reason {
  std::string_view reason;  // empty: external
  bool with_candidates = false;
};

class RecordCalls {
 public:
  explicit RecordCalls(const core::Value& r) : r_(r) {
    for (const core::Value& item : list_or_empty(r, "imports")) {
      const core::Value& imp = dict_entry(item, "imports");
      // An import that reached a project file says nothing about outside names; its tokens must
      // not make a callee look external.
      if (truthy_key(imp, "resolved")) continue;
      // The flag splits unresolved imports in two: tokens of a local-intent source later mark a
      // qualified callee as unresolved, the other tokens mark it as external.
      TokenSet& into = truthy_key(imp, "local_intent") ? local_intent_tokens_ : lib_tokens_;
      for_each_ident_token(required_str(imp, "source"),
                           [&](std::string_view token) { into.insert(token); });
    }
    const core::Value* defs = r.get("_scope_defs");
    scope_defs_ = defs && defs->is_dict() ? &defs->as_dict() : nullptr;
    module_defs_ = scope_names(scope_defs_, MODULE_SCOPE);
    params_ = scope_parameters(r);
    const core::Value* binds = r.get("_scope_binds");
    scope_binds_ = binds && binds->is_dict() ? &binds->as_dict() : nullptr;
  }

  void add_to(core::Dict& table) {
    required(r_, "calls");
    // The record loses its calls here, and this local value keeps them alive. The groups hold
    // pointers into it, so it must last until the function ends.
    core::Value calls = r_.as_dict().pop("calls");
    OrderedMap<std::string, std::vector<const core::Value*>> groups;
    if (calls.is_sequence())
      for (const core::Value& item : calls.as_list()) {
        const core::Value& c = dict_entry(item, "calls");
        if (truthy_key(c, "resolved")) continue;
        groups[required_str(c, "caller")].push_back(&c);
      }
    // Leaves before path and language are read, so a record without open calls does not need them.
    if (groups.empty()) return;
    const std::string& path = required_str(r_, "path");
    rust_ = required_str(r_, "language") == "rust";
    python_ = required_str(r_, "language") == "python";

    std::vector<std::pair<int64_t, const core::Value*>> seq;
    for (const auto& group : groups) {
      seq.clear();
      for (const core::Value* c : group.value) seq.emplace_back(line_of(*c), c);
      // Stable, so calls on the same line keep the record's order and the first sighting of a
      // callee is well defined.
      std::stable_sort(seq.begin(), seq.end(),
                       [](const auto& a, const auto& b) { return a.first < b.first; });
      const core::Dict* own_defs = scope_names(scope_defs_, group.key);
      const core::List* const* own_params = params_.find(group.key);
      const core::Value* own_binds = scope_binds_ ? scope_binds_->find(group.key) : nullptr;
      core::List entries;
      std::unordered_map<std::string_view, size_t> entry_of;
      for (const auto& [line, call] : seq) {
        const core::Value& c = *call;
        const std::string& callee = required_str(c, "callee");
        const Reason why = reason_for(c, callee, own_defs, own_params ? *own_params : nullptr,
                                      own_binds && own_binds->is_sequence() ? &own_binds->as_list()
                                                                            : nullptr);
        auto known = entry_of.find(callee);
        if (known != entry_of.end()) {
          core::Dict& e = entries[known->second].as_dict();
          if (why.reason.empty() && e.contains("kind")) take_over(e, c);
          continue;
        }
        // Goes on instead of stopping: past the cap no new callee is added, but a later call can
        // still turn an existing entry external.
        if (entries.size() >= CALLS_MAX_PER_SCOPE) continue;
        // Keeps an index, not a pointer, because adding entries may move the list's storage.
        entry_of.emplace(callee, entries.size());
        entries.push_back(make_entry(c, callee, why));
      }
      if (!entries.empty())
        table.set(path + "::" + group.key, core::Value::new_list(std::move(entries)));
    }
  }

 private:
  // The first matching rule wins, from the strongest evidence to the weakest: recorded ambiguity,
  // a dropped receiver, self and super, the root of a qualified callee, and last the bindings of a
  // bare name.
  Reason reason_for(const core::Value& c, std::string_view callee, const core::Dict* own_defs,
                    const core::List* own_params, const core::List* own_binds) const {
    const core::Value* ambiguous = c.get("ambiguous");
    if (ambiguous && ambiguous->truthy()) {
      // A one-id list on a bare name is a refused file-local linkage; on a dotted name it
      // comes from the class-by-name rung: several same-named classes, one with the member.
      const bool one = ambiguous->is_sequence() && ambiguous->size() == 1;
      // One id on `init` gives linkage_refused; two ids on `init`, or one on `a.init`, give
      // name_collision.
      const bool linkage = one && callee.find('.') == std::string_view::npos;
      return {linkage ? "linkage_refused" : "name_collision", true};
    }
    if (truthy_key(c, "_recv_dropped")) return {"opaque_receiver"};
    const std::string_view root = root_of(callee);
    const bool qualified =
        callee.find('.') != std::string_view::npos || callee.find("::") != std::string_view::npos;
    if (rust_ && qualified && (root == "self" || root == "super")) return {};
    // A base method that no project base defines is the outside base's.
    if (python_ && root == "super") return {};
    if (qualified) {
      // Tested before the library tokens, so a root found in both sets counts as local.
      if (local_intent_tokens_.count(root)) return {"untyped_local"};
      // With an unresolved library import of numpy, `numpy.array` is external, and so is
      // `Client.get` by its capital; `repo.save` with no such evidence falls through to
      // untyped_local.
      if (lib_tokens_.count(root) || upper_initial(root) || root == "std") return {};
      return {"untyped_local"};
    }
    const bool bound = (own_defs && own_defs->contains(callee)) ||
                       names_parameter(own_params, callee) || names_parameter(own_binds, callee) ||
                       (module_defs_ && module_defs_->contains(callee));
    // A bound bare name is a local value of unknown type unless a library import carries the same
    // token. A name with no known binding is external.
    if (bound && !lib_tokens_.count(callee)) return {"untyped_local"};
    return {};
  }

  static core::Value indent_of(const core::Value& c) {
    // A missing indent and an explicit None both become 0.
    const core::Value* indent = c.get("indent");
    return indent && !indent->is_none() ? *indent : core::Value(0);
  }

  static core::Value make_entry(const core::Value& c, const std::string& callee,
                                const Reason& why) {
    core::Value entry = core::Value::new_dict();
    core::Dict& e = entry.as_dict();
    e.set("name", core::Value(callee));
    // The line is known to exist here, because `line_of` has already read it for the sort.
    e.set("line", *c.get("line"));
    e.set("indent", indent_of(c));
    if (const core::Value* args = c.get("args")) e.set("args", *args);
    if (!why.reason.empty()) {
      e.set("kind", core::Value("unresolved"));
      e.set("reason", core::Value(why.reason));
      e.set("supposed", core::Value(supposed_of(callee)));
      // A list of its own: the call's list may stand on other calls too.
      if (why.with_candidates)
        e.set("candidates", core::Value::new_list(c.get("ambiguous")->as_list()));
    }
    return entry;
  }

  // A later external sighting replaces an unresolved entry in its place.
  static void take_over(core::Dict& e, const core::Value& c) {
    e.erase("kind");
    e.erase("reason");
    e.erase("supposed");
    e.erase("candidates");
    e.set("line", *c.get("line"));
    e.set("indent", indent_of(c));
    // Without args on the new call the old ones must go, or the entry would pair this line with
    // another call's arguments.
    if (const core::Value* args = c.get("args"))
      e.set("args", *args);
    else
      e.erase("args");
  }

  const core::Value& r_;
  TokenSet lib_tokens_, local_intent_tokens_;
  const core::Dict* scope_defs_ = nullptr;
  const core::Dict* module_defs_ = nullptr;
  const core::Dict* scope_binds_ = nullptr;
  ScopeParameters params_;
  // Both flags are set in `add_to` once there is a call to judge, and before `reason_for` reads
  // them.
  bool rust_ = false;
  bool python_ = false;
};

}  // namespace

ExternalCalls build_external_calls(const core::List& results) {
  ExternalCalls out{core::Value::new_dict(), core::Value::new_dict()};
  core::Dict& table = out.table.as_dict();
  // Each record gives up its calls as it is read, so a second run over the same results raises for
  // the missing key. If a record raises midway, those before it have already lost theirs.
  for (const core::Value& r : results) {
    RecordCalls calls(r);
    calls.add_to(table);
  }
  return out;
}

}  // namespace strelka2

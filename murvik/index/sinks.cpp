// The sinks of a name, by rule: callees, outside calls, aliases, fields, returns.
#include "murvik/index/sinks.h"

#include "core/regex.h"
#include "core/text.h"
#include "core/uid_tags.h"
#include "murvik/index/bind_args.h"
#include "murvik/index/origins.h"
#include "murvik/index/queries.h"
#include "murvik/index/tables.h"
#include "selvane/value_text.h"

namespace murvik {

using tables::get;

namespace {

// These two limits multiply: one returned value is followed into at most 4 x 2 = 8 call sites at
// each level of the walk.
constexpr size_t kReturnCallers = 4;
constexpr size_t kReturnSites = 2;

const core::Regex& call_args_re() {
  // Matches a pair of parentheses with none nested inside it. With "x + f(a)" the substitution
  // leaves "x + f()", so the assignment counts as an alias of x but not of a.
  static const core::Regex re(R"(\([^()]*\))");
  return re;
}
const core::Regex& return_re() {
  // The word boundary keeps a line that starts with a longer word, such as "returned", from
  // counting as a return.
  static const core::Regex re(R"(\s*return\b)");
  return re;
}

std::string blank_call_args(std::string_view rhs) { return call_args_re().sub("()", rhs); }

}  // namespace

std::optional<std::string_view> receiver_at(const CodeIndex& ix, std::string_view caller_id,
                                            std::string_view callee_id, const Value& line) {
  std::string callee = core::strip_uid_tags(tail_of(callee_id));
  const Value* names = get(ix.defs, caller_id);
  if (!names || !names->is_dict()) return std::nullopt;
  std::string buf;
  for (const auto& [name, seq] : names->as_dict()) {
    if (!seq.is_sequence()) continue;
    for (const Value& a : seq.as_list()) {
      const Value* l = get(a, "line");
      // An assignment that has no line matches only a None `line`, which is what sinks_of_name
      // passes for a call site without one.
      if (!(l ? *l == line : line.is_none())) continue;
      // The view returned points at a key inside the index's own tables, so it must not be used
      // after those tables change or go away.
      if (view_of(get(a, "rhs"), buf).find(callee) != std::string_view::npos) return name;
    }
  }
  return std::nullopt;
}

void SinkWalk::emit(std::string_view kind, Value detail, const Via* via, std::string_view note) {
  out_.put(flow_record(kind, std::move(detail), note, via));
}

// Each rule below looks for the name in one table of the scope, emits a record, and, where the
// value gets a new name, calls this method again with one less depth. The Via and Seen nodes live
// in the stack frames of the walk and link back to the caller's, which works because every deeper
// call returns before its caller's nodes are gone.
void SinkWalk::sinks_of_name(std::string_view name, std::string_view scope, int64_t line,
                             int64_t depth, const Seen* seen, const Via* via) {
  if (out_.stopped()) return;
  // The line is not part of the key, so a name met again in its own scope ends the path even at a
  // later line. A later "x = x + 1" is thus emitted as "assigned" and then, on following x, as
  // "cycle".
  SeenKey key{SeenKey::NAME, true, scope, name};
  if (Seen::holds(seen, key)) return emit("cycle", Value(name), via);
  // With depth 1 the rules for this name still run, but a new name they reach is reported as
  // "depth_cap" instead of being followed.
  if (depth <= 0) return emit("depth_cap", Value(name), via);
  // The guard is passed down and never stored, so sibling branches don't see each other's names.
  Seen guard{key, seen};
  const core::Regex& hits = words_.of(name);
  std::string_view scope_tail = tail_of(scope);
  // The count on entry lets the end of the method tell whether any rule emitted something.
  size_t before = out_.count();
  std::string buf;

  // Passed to a callee: the parameter it lands on, and on inside the callee.
  for (const Value& callee_v : CodeIndex::list_under(ix_.callees_of, scope)) {
    const std::string& callee = callee_v.as_str();
    const Value* sites = ix_.edge_sites.find(StrPairView{scope, callee});
    if (!sites || !sites->is_sequence() || sites->as_list().empty()) continue;
    std::vector<std::string_view> params;
    if (const Value* meta = ix_.node(callee)) {
      if (const Value* p = get(*meta, "parameters"); p && p->is_sequence()) {
        for (const Value& entry : p->as_list())
          params.push_back(bare_param(entry.is_str() ? std::string_view(entry.as_str()) : ""));
      }
    }
    for (const Value& site : sites->as_list()) {
      if (out_.stopped()) return;
      const Value* site_line = get(site, "line");
      // A site without a line reads as -1 and is dropped even when `line` is 0.
      if (line_or(site_line, -1) < line) continue;
      std::string_view args = view_of(get(site, "args"), buf);
      if (!hits.search(args)) continue;
      std::optional<std::string> landing;
      ArgBinder binder(args, params);
      // Only the first argument that names the value is followed: for f(x, x + 1) the walk goes on
      // with the first parameter alone.
      while (auto pair = binder.next()) {
        if (hits.search(pair->expr)) {
          landing = std::move(pair->param);
          break;
        }
      }
      Via step{Value(std::string(name) + " -> " + std::string(tail_of(callee)) + "(...) @ " +
                     std::string(scope_tail) + ":" + text_of(site_line)),
               via};
      if (landing) {
        emit("into_param", Value("param " + *landing + " of " + callee), &step);
        // Inside the callee the parameter exists from the start, so the line filter restarts at 0,
        // and the callee's own lines are not compared with the caller's.
        sinks_of_name(*landing, callee, 0, depth - 1, &guard, &step);
      } else {
        emit("into_call", Value("an argument to " + callee), &step);
      }
    }
  }

  // Sent to an outside call.
  for (const Value& entry : CodeIndex::list_under(ix_.external_calls, scope)) {
    if (out_.stopped()) return;
    const Value* entry_line = get(entry, "line");
    if (line_or(entry_line, -1) < line) continue;
    if (!hits.search(view_of(get(entry, "args"), buf))) continue;
    std::string callee = text_of(get(entry, "name"));
    Via step{Value(std::string(name) + " -> " + callee + "(...) @ line " + text_of(entry_line)),
             via};
    emit("into_external", Value("an argument to " + callee + "(...)"), &step);
  }

  // Aliased: a later assignment whose value, outside call arguments, names it.
  if (const Value* names = get(ix_.defs, scope); names && names->is_dict()) {
    for (const auto& [target, seq] : names->as_dict()) {
      if (!seq.is_sequence()) continue;
      for (const Value& a : seq.as_list()) {
        if (out_.stopped()) return;
        const Value* a_line = get(a, "line");
        if (line_or(a_line, -1) <= line) continue;
        const Value* rhs = get(a, "rhs");
        if (!hits.search(blank_call_args(view_of(rhs, buf)))) continue;
        std::string rhs_text = text_of(rhs);
        Via step{Value(target + " = " + rhs_text + " (line " + text_of(a_line) + ")"), via};
        emit("assigned", Value(target + " = " + rhs_text), &step);
        sinks_of_name(target, scope, line_or(a_line, -1), depth - 1, &guard, &step);
      }
    }
  }

  // Stored in a field of the enclosing class by this very scope.
  if (auto container = enclosing_container(ix_, scope)) {
    std::string_view container_tail = tail_of(*container);
    if (const Value* fields = get(ix_.defs, *container); fields && fields->is_dict()) {
      for (const auto& [field, seq] : fields->as_dict()) {
        if (!seq.is_sequence()) continue;
        for (const Value& a : seq.as_list()) {
          const Value* writer = get(a, "scope");
          // The writer is compared with the scope's tail, not its full id, so writes made by other
          // methods of the class are left out.
          if (!writer || !writer->is_str() || writer->as_str() != scope_tail) continue;
          if (line_or(get(a, "line"), -1) < line) continue;
          const Value* rhs = get(a, "rhs");
          if (!hits.search(blank_call_args(view_of(rhs, buf)))) continue;
          std::string place = std::string(container_tail) + "." + field;
          Via step{Value(place + " = " + text_of(rhs)), via};
          // The path ends at the field; reads of it elsewhere are not followed.
          emit("into_field", Value(place), &step);
        }
      }
    }
  }

  // Returned: the first return line that names it, then the callers that catch it.
  for (const Value& fl : CodeIndex::list_under(ix_.flow, scope)) {
    if (out_.stopped()) return;
    if (line_or(get(fl, "line"), -1) < line) continue;
    std::string_view text = view_of(get(fl, "text"), buf);
    if (!return_re().match(text) || !hits.search(text)) continue;
    std::string stripped(core::text::strip(text));
    Via returned{Value(std::move(stripped)), via};
    emit("returned", Value("returned by " + std::string(scope_tail)), &returned);
    const core::List& callers = CodeIndex::list_under(ix_.callers_of, scope);
    // The limits count positions in the lists, so a caller without recorded sites, or a site where
    // nothing catches the result, still uses up one of them.
    for (size_t c = 0; c < callers.size() && c < kReturnCallers; ++c) {
      const std::string& caller = callers[c].as_str();
      const Value* sites = ix_.edge_sites.find(StrPairView{caller, scope});
      if (!sites || !sites->is_sequence()) continue;
      const core::List& list = sites->as_list();
      for (size_t s = 0; s < list.size() && s < kReturnSites; ++s) {
        if (out_.stopped()) return;
        const Value* site_line = get(list[s], "line");
        auto receiver = receiver_at(ix_, caller, scope, site_line ? *site_line : Value());
        if (!receiver) continue;
        // The step hangs on `via`, not on `returned`, so the trail into the caller shows the
        // catching variable without the return line.
        Via step{Value("return of " + std::string(scope_tail) + " -> " + std::string(*receiver) +
                       " @ " + std::string(tail_of(caller)) + ":" + text_of(site_line)),
                 via};
        sinks_of_name(*receiver, caller, line_or(site_line, 0), depth - 1, &guard, &step);
      }
    }
    // One matching return is enough: the callers walked above depend on the scope and not on the
    // return line, so a second one would repeat the same walks.
    break;
  }

  // An unchanged count means no rule emitted a record, so the value itself is reported as the end
  // of the path.
  if (out_.count() == before)
    emit("leaf", Value(name), via, "not passed on, stored, or returned that static can follow");
}

}  // namespace murvik

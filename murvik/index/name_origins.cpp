// Name origins: a bare name read at one line of one scope, by the first case that holds:
// a cycle, a reaching local definition, a parameter (followed into the proven callers'
// call sites), a module-level definition, an import, a symbol at the top of the file.
#include "core/text.h"
#include "murvik/index/bind_args.h"
#include "murvik/index/origins.h"
#include "murvik/index/queries.h"
#include "murvik/index/query_tables.h"
#include "murvik/index/tables.h"
#include "selvane/value_text.h"

namespace murvik {

using tables::get;

namespace {

// Together these bound the fan-out of one parameter to 6 x 3 = 18 call sites. Callers without
// recorded sites use up a place among the six too.
constexpr size_t kCallersFollowed = 6;
constexpr size_t kSitesFollowed = 3;
constexpr std::string_view kNotProvable = "origin not statically provable past this";

// The table is keyed by scope, then by name. A scope it does not hold is looked up in a none
// value, so callers need no null check.
const core::List& assignments(const Value& table, std::string_view scope, std::string_view name) {
  static const Value kNone;
  const Value* names = get(table, scope);
  return CodeIndex::list_under(names ? *names : kNone, name);
}

// A missing kind gives an empty view, which equals none of the kinds tested, so such an assignment
// is followed as an expression.
std::string_view kind_of(const Value& assignment) {
  const Value* k = get(assignment, "kind");
  return k && k->is_str() ? std::string_view(k->as_str()) : std::string_view();
}

}  // namespace

// Each case either emits an origin and ends or hands the right-hand side on to `expr`. `seen` and
// `via` are chains of links living in the stack frames of the callers, so they are valid only
// during the call and must not be stored.
void OriginWalk::name(std::string_view name, Scope scope, int64_t line, int64_t depth,
                      const Seen* seen, const Via* via) {
  if (out_.stopped()) return;
  SeenKey key{SeenKey::NAME, scope.has_value(), scope.value_or(""), name};
  // The key holds the scope and the name but not the line, so meeting the same name again in the
  // same scope ends the walk even when it is read at another line.
  if (Seen::holds(seen, key)) return emit("cycle", Value(name), via);
  Seen guard{key, seen};
  const Value* meta = scope ? ix_.node(*scope) : nullptr;
  std::string_view scope_tail = scope ? tail_of(*scope) : "?";
  std::string buf;

  // A definition in the scope itself.
  if (scope) {
    const core::List& seq = assignments(ix_.defs, *scope, name);
    // Local definitions are tried before parameters, so a parameter reassigned before the line
    // read is traced to that assignment and not to the callers.
    if (auto at = nearest_def(seq, line)) {
      const Value& d = seq[*at];
      const Value* rhs = get(d, "rhs");
      const Value* d_line = get(d, "line");
      Via step{Value(definition_step(name, scope_tail, rhs, d_line)), via};
      std::string_view kind = kind_of(d);
      Value detail = rhs ? *rhs : Value();
      if (kind == "literal") return emit("literal", detail, &step);
      // The walk stops here with the text of the right-hand side and a note, rather than guessing
      // what the object holds.
      if (kind == "attribute" || kind == "subscript")
        return emit(kind, detail, &step, kNotProvable);
      // Names on the right-hand side are read at the line of the definition, not at the line first
      // asked about, so later assignments do not count. Each step takes one from the depth.
      return expr(view_of(rhs, buf), scope, line_or(d_line, 0), depth - 1, &guard, &step);
    }
  }

  // A parameter of the scope.
  if (meta) {
    const Value* params = get(*meta, "parameters");
    // A false result means that the name is not a parameter and nothing was emitted, so the search
    // goes on to the module level.
    if (params && params->is_sequence() && !params->as_list().empty() &&
        parameter_origins(name, *scope, *params, depth, &guard, via))
      return;
  }
  if (out_.stopped()) return;

  // A module-level definition of the file: the last one, wherever the name is read.
  std::string_view path = scope ? tables::file_of(*scope) : std::string_view();
  const core::List& module_seq = assignments(ix_.module_defs, path, name);
  if (auto at = nearest_def(module_seq, LINE_AFTER_ALL)) {
    const Value& md = module_seq[*at];
    const Value* rhs = get(md, "rhs");
    const Value* md_line = get(md, "line");
    std::string head = std::string(path) + "::" + std::string(name) + " = " + text_of(rhs);
    Via step{
        Value(std::string(name) + " <- module def " + head + " (line " + text_of(md_line) + ")"),
        via};
    // The detail names the file as well as the value, for example "pkg/a.py::LIMIT = 10", since
    // the definition lies outside the scope that read it.
    if (kind_of(md) == "literal") return emit("constant", Value(std::move(head)), &step);
    // The right-hand side is read in the module's own scope, so a local of the reading function
    // with the same name cannot be mistaken for it.
    std::string module_scope = std::string(path) + "::<module>";
    return expr(view_of(rhs, buf), std::string_view(module_scope), line_or(md_line, 0), depth - 1,
                &guard, &step);
  }

  // An import of the file that names it as a whole word.
  const core::Regex& word = words_.of(name);
  for (const Value& record : CodeIndex::list_under(ix_.imports_by_file, path)) {
    const Value* source = get(record, "source");
    std::string_view source_text = source ? view_of(source, buf) : std::string_view();
    // The whole statement text is searched, so in `import numpy as np` both "numpy" and "np"
    // match. The first matching record decides, even if it is unresolved.
    if (!word.search(source_text)) continue;
    const Value* resolved = get(record, "resolved");
    if (resolved && resolved->is_sequence() && !resolved->as_list().empty()) {
      Via step{Value("imported: " + std::string(source_text)), via};
      std::string detail = std::string(name) + " <- " +
                           selvane::value_text(resolved->as_list()[0]) + "::" + std::string(name);
      // Only the first resolved target is reported, and the walk does not continue into that file.
      return emit("import", Value(std::move(detail)), &step);
    }
    return emit("external_import", Value(source_text), via);
  }

  // A symbol at the top of the same file.
  if (auto id = ix_.query_tables().top_symbol(ix_, path, name))
    return emit("symbol", Value(*id), via);

  emit("unknown_name", Value(name), via, "not a local/param/module def/import here");
}

// True when `name` is a parameter of `scope` (its origins were then given).
bool OriginWalk::parameter_origins(std::string_view name, std::string_view scope,
                                   const Value& params, int64_t depth, const Seen* seen,
                                   const Via* via) {
  // Filled for every parameter, with no early exit on a match, because the binder below needs the
  // full list in order to place positional arguments.
  std::vector<std::string_view> bare;
  bool is_param = false;
  for (const Value& p : params.as_list()) {
    std::string_view written = p.is_str() ? std::string_view(p.as_str()) : std::string_view();
    bare.push_back(bare_param(written));
    if (written == name || bare.back() == name) is_param = true;
  }
  if (!is_param) return false;
  const core::List& callers = CodeIndex::list_under(ix_.callers_of, scope);
  // With no known caller there is nothing to follow, but the name is still a parameter, so the
  // answer is given here and the module level is not tried.
  if (callers.empty()) {
    emit("entry_param", Value("param " + std::string(name) + " of " + std::string(scope)), via,
         "no proven callers -- enters from outside the static graph");
    return true;
  }
  // Compared after the loops to tell whether any call site gave an origin.
  size_t before = out_.count();
  for (size_t c = 0; c < callers.size() && c < kCallersFollowed; ++c) {
    const std::string& caller = callers[c].as_str();
    const Value* sites = ix_.edge_sites.find(StrPairView{caller, scope});
    if (!sites || !sites->is_sequence()) continue;
    const core::List& list = sites->as_list();
    for (size_t s = 0; s < list.size() && s < kSitesFollowed; ++s) {
      const Value& site = list[s];
      const Value* args = get(site, "args");
      std::string buf;
      std::string_view arg_text = args ? view_of(args, buf) : std::string_view();
      const Value* site_line = get(site, "line");
      ArgBinder binder(arg_text, bare);
      while (auto pair = binder.next()) {
        // Stopping still returns true: the name is a parameter, and false would send the caller on
        // to the module-level cases.
        if (out_.stopped()) return true;
        if (pair->param != name) continue;
        std::string text = "param " + std::string(name) + " <- " + std::string(pair->expr) + " @ " +
                           std::string(tail_of(caller)) + ":" +
                           (site_line ? selvane::value_text(*site_line) : "?");
        Via step{Value(std::move(text)), via};
        // The argument is read in the caller's scope at the line of the call. `seen` already holds
        // this parameter, so a recursive function passing it to itself under the same name ends as
        // a cycle. A site with no line is read as if after all definitions.
        expr(pair->expr, std::string_view(caller), line_or(site_line, LINE_AFTER_ALL), depth - 1,
             seen, &step);
      }
    }
  }
  // Reached with an unchanged count when no site was recorded or none passed this parameter, so
  // the walk still leaves an answer.
  if (out_.count() == before)
    emit("dynamic", Value("param " + std::string(name)), via,
         "callers exist but no site binds it statically");
  return true;
}

}  // namespace murvik

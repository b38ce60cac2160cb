#pragma once
// The backward origin walk: where the value of an expression read at one line of one
// scope comes from. Expression origins dispatch on the expression's shape; a bare name
// goes on in name origins and a field of the object itself in field origins, both of
// which come back to expression origins for every right-hand side or call-site argument
// they follow. Side by side sources are all followed; the walk ends at a literal, a
// constant, a call's return, an import, an entering parameter, or an honest wall (an
// attribute or subscript it cannot see past, a cycle on the current path, the depth).
//
// Records go to a RecordSink in the order the walk makes them (the order of the lists
// the steps would return, concatenated), so a consumer that has enough may stop it.
#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "murvik/index/code_index.h"
#include "murvik/index/flow_walk.h"

namespace murvik {

// "literal", "name", "call", "attribute", "subscript" or "expr".
std::string_view classify_expr(std::string_view expr);
// The reaching definition: the last assignment with a line before `line`, else the last
// of all; nullopt for an empty list.
std::optional<size_t> nearest_def(const core::List& seq, int64_t line);
// The nearest node up the parent chain, the scope's own first, that is not a function.
std::optional<std::string_view> enclosing_container(const CodeIndex& ix, std::string_view scope_id);

// The pattern texts of the walk (host dialect), for the module's host tables.
inline constexpr std::string_view NAME_PATTERN = R"(^[A-Za-z_]\w*$)";
// Words never looked up when a compound expression is taken apart (sorted, for lookup).
inline constexpr std::array<std::string_view, 47> PY_NOISE = {
    "False",  "None",    "True",    "abs",       "and",    "await",  "bool",  "cls",
    "dict",   "elif",    "else",    "enumerate", "f",      "filter", "float", "for",
    "format", "getattr", "hasattr", "if",        "in",     "int",    "is",    "isinstance",
    "lambda", "len",     "list",    "map",       "max",    "min",    "not",   "open",
    "or",     "print",   "range",   "repr",      "return", "self",   "set",   "setattr",
    "sorted", "str",     "sum",     "tuple",     "type",   "yield",  "zip",
};
static_assert(std::ranges::is_sorted(PY_NOISE));

using Scope = std::optional<std::string_view>;

class OriginWalk {
 public:
  OriginWalk(const CodeIndex& ix, RecordSink& out) : ix_(ix), out_(out) {}

  void expr(std::string_view expr, Scope scope, int64_t line, int64_t depth, const Seen* seen,
            const Via* via);
  void field(std::string_view container, std::string_view field, int64_t depth, const Seen* seen,
             const Via* via);
  void name(std::string_view name, Scope scope, int64_t line, int64_t depth, const Seen* seen,
            const Via* via);

 private:
  void emit(std::string_view kind, Value detail, const Via* via, std::string_view note = {});
  void field_write(const Value& write, bool multi, size_t count, std::string_view container,
                   std::string_view field, std::string_view path, std::string_view tail,
                   int64_t depth, const Seen* seen, const Via* via);
  bool parameter_origins(std::string_view name, std::string_view scope, const Value& params,
                         int64_t depth, const Seen* seen, const Via* via);

  const CodeIndex& ix_;
  RecordSink& out_;
  WordPatterns words_;
};

}  // namespace murvik

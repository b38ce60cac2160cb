// Expression origins: the shape of an expression decides where its value is looked for.
#include "murvik/index/origins.h"

#include <algorithm>
#include <set>

#include "core/regex.h"
#include "core/text.h"
#include "core/uid_tags.h"
#include "murvik/index/queries.h"
#include "murvik/index/tables.h"

namespace murvik {

using tables::get;

namespace {

constexpr std::string_view kNotProvable = "origin not statically provable past this";

const core::Regex& name_re() {
  static const core::Regex re(NAME_PATTERN);
  return re;
}
// Only the start is tested, so `f(x) + g(y)` matches as well as `a.b(x)`.
const core::Regex& call_re() {
  static const core::Regex re(R"(^[A-Za-z_][\w.]*\()");
  return re;
}
const core::Regex& field_split_re() {
  static const core::Regex re(R"([.\[])");
  return re;
}
const core::Regex& identifier_re() {
  static const core::Regex re(R"([A-Za-z_]\w*)");
  return re;
}

bool is_name(std::string_view s) { return static_cast<bool>(name_re().match(s)); }

// The binary search needs PY_NOISE in sorted order, which the static_assert beside the table
// enforces at compile time.
bool is_noise(std::string_view w) {
  return std::binary_search(PY_NOISE.begin(), PY_NOISE.end(), w);
}

// The text before the first "." or "[".
std::string field_head(std::string_view rest) { return field_split_re().split(rest, 1)[0]; }

// A missing or non-text category gives an empty view, so enclosing_container treats such a node as
// not a function and stops there.
std::string_view category_of(const Value& meta) {
  const Value* c = get(meta, "UI_category");
  return c && c->is_str() ? std::string_view(c->as_str()) : std::string_view();
}

}  // namespace

// The order of tests decides. `None` would pass as a name, so the word list comes first; `f(x)[0]`
// is a call, `a[0].b` a subscript and `a.b[0]` an attribute, because the text before the first
// bracket, `a.b`, is no bare name.
std::string_view classify_expr(std::string_view expr) {
  std::string_view e = core::text::strip(expr);
  if (e.empty()) return "expr";
  for (std::string_view w : {"True", "False", "None", "true", "false", "null", "nil"})
    if (e == w) return "literal";
  if (is_name(e)) return "name";
  if (std::string_view("\"'0123456789[{(-").find(e.front()) != std::string_view::npos)
    return "literal";
  if (call_re().match(e)) return "call";
  if (size_t bracket = e.find('[');
      bracket != std::string_view::npos && is_name(e.substr(0, bracket)))
    return "subscript";
  // A "(" anywhere rules this shape out, so `a.b + f(x)` falls through to "expr" and is later
  // taken apart word by word.
  if (size_t dot = e.find('.'); dot != std::string_view::npos && is_name(e.substr(0, dot)) &&
                                e.find('(') == std::string_view::npos)
    return "attribute";
  if (e.front() == '@' && is_name(e.substr(1))) return "attribute";
  return "expr";
}

std::optional<size_t> nearest_def(const core::List& seq, int64_t line) {
  if (seq.empty()) return std::nullopt;
  std::optional<size_t> best;
  for (size_t i = 0; i < seq.size(); ++i) {
    const Value* l = get(seq[i], "line");
    if (l && (l->is_int() || l->is_bool() || l->is_float()) && l->as_float() < double(line))
      best = i;
  }
  return best ? best : std::optional<size_t>(seq.size() - 1);
}

std::optional<std::string_view> enclosing_container(const CodeIndex& ix,
                                                    std::string_view scope_id) {
  std::optional<std::string_view> current = scope_id;
  // The step limit ends the climb with nullopt should the group links form a loop.
  for (int steps = 0; current && steps < 50; ++steps) {
    const Value* meta = ix.node(*current);
    if (!meta) return std::nullopt;
    if (category_of(*meta) != "function") return current;
    const Value* group = get(*meta, "group");
    current =
        group && group->is_str() ? std::optional<std::string_view>(group->as_str()) : std::nullopt;
  }
  return std::nullopt;
}

void OriginWalk::emit(std::string_view kind, Value detail, const Via* via, std::string_view note) {
  out_.put(flow_record(kind, std::move(detail), note, via));
}

void OriginWalk::expr(std::string_view expr, Scope scope, int64_t line, int64_t depth,
                      const Seen* seen, const Via* via) {
  if (out_.stopped()) return;
  std::string_view shape = classify_expr(expr);
  // This stands ahead of the literal case, so at depth 0 even `42` is recorded as "depth_cap".
  if (depth <= 0) return emit("depth_cap", Value(expr), via);
  std::string_view e = core::text::strip(expr);
  if (shape == "literal") return emit("literal", Value(expr), via);
  if (shape == "name") return name(e, scope, line, depth, seen, via);

  if (shape == "call") {
    std::string_view callee = e.substr(0, e.find('('));
    std::string_view last = core::text::rpartition(callee, ".").tail;
    if (scope) {
      // Callees are compared by short name without uid tags, and the first match in list order
      // ends the walk: for `a.b.run(x)` the name sought is `run`. With no scope or no match, the
      // call is recorded as external.
      for (const Value& id : CodeIndex::list_under(ix_.callees_of, *scope)) {
        if (core::strip_uid_tags(tail_of(id.as_str())) == last)
          return emit("call_return", Value("return of " + id.as_str()), via);
      }
    }
    return emit("external_return", Value("return of " + std::string(callee) + "(...)"), via);
  }

  if (shape == "attribute") {
    std::string receiver;
    std::string field;
    if (e.front() == '@') {
      receiver = "@";
      field = field_head(e.substr(1));
    } else {
      auto parts = core::text::partition(e, ".");
      receiver = parts.head;
      // Only the object itself has fields that can be followed: `self.pos.x` continues with `pos`,
      // while `other.pos` leaves `field` empty and ends at the attribute record below.
      if (!parts.tail.empty() && (receiver == "self" || receiver == "cls" || receiver == "this"))
        field = field_head(parts.tail);
    }
    if (!field.empty() && scope) {
      if (auto container = enclosing_container(ix_, *scope)) {
        // The step lives on this frame and links to the caller's by pointer, so it is valid only
        // while the nested call runs.
        Via step{Value(receiver == "@" ? std::string(expr) : receiver + "." + field), via};
        return this->field(*container, field, depth, seen, &step);
      }
    }
    return emit("attribute", Value(expr), via, kNotProvable);
  }

  if (shape == "subscript") return emit("subscript", Value(expr), via, kNotProvable);

  // The set drops repeats and fixes the order: `b + a * b` follows `a`, then `b`.
  std::set<std::string_view> words;
  for (const core::Match& m : identifier_re().findall_matches(e))
    if (!is_noise(m.group())) words.insert(m.group());
  if (words.empty()) return emit("expr", Value(expr), via);
  Via step{Value(expr), via};
  size_t taken = 0;
  for (std::string_view w : words) {
    // At most six distinct words are followed; the seventh breaks the loop.
    if (taken++ == 6 || out_.stopped()) break;
    name(w, scope, line, depth - 1, seen, &step);
  }
}

}  // namespace murvik

// Field origins: the writes of one field of a class-like container, side by side.
#include "core/text.h"
#include "murvik/index/origins.h"
#include "murvik/index/queries.h"
#include "murvik/index/tables.h"
#include "selvane/value_text.h"

namespace murvik {

using tables::get;

namespace {

// Limits how many writes of one field are followed, since each can open a whole branch of the
// walk.
constexpr size_t kWritesFollowed = 8;

}  // namespace

void OriginWalk::field(std::string_view container, std::string_view field, int64_t depth,
                       const Seen* seen, const Via* via) {
  if (out_.stopped()) return;
  SeenKey key{SeenKey::FIELD, true, container, field};
  // Checked before the writes are looked up, so a field whose value leads back to itself ends as
  // one "cycle" record instead of recursing.
  if (Seen::holds(seen, key)) return emit("cycle", Value(field), via);
  // Lives in this frame and is passed down by address, so it covers the steps below and is gone
  // when this call returns.
  Seen guard{key, seen};
  const Value* fields = get(ix_.defs, container);
  const Value* writes = fields ? get(*fields, field) : nullptr;
  if (!writes || !writes->is_sequence() || writes->as_list().empty()) {
    return emit("field_unknown", Value(std::string(container) + "::" + std::string(field)), via,
                "no recorded write to this field");
  }
  std::string_view path = tables::file_of(container);
  std::string_view tail = tail_of(container);
  const core::List& list = writes->as_list();
  if (list.size() == 1)
    return field_write(list[0], false, 1, container, field, path, tail, depth, &guard, via);
  // Follows writes in recorded order until the cap or until the sink refuses a record. Of 12
  // writes the first 8 are followed, and each step still says "one of 12 writers".
  for (size_t i = 0; i < list.size() && i < kWritesFollowed && !out_.stopped(); ++i)
    field_write(list[i], true, list.size(), container, field, path, tail, depth, &guard, via);
}

void OriginWalk::field_write(const Value& write, bool multi, size_t count,
                             std::string_view container, std::string_view field,
                             std::string_view path, std::string_view tail, int64_t depth,
                             const Seen* seen, const Via* via) {
  const Value* rhs = get(write, "rhs");
  const Value* line = get(write, "line");
  std::string text = definition_step(field, tail, rhs, line);
  if (multi) text += " (one of " + std::to_string(count) + " writers)";
  // Links this write to the trail so far. The node is on the stack, so records must be made before
  // this call returns, as they are by emit and expr.
  Via step{Value(std::move(text)), via};
  Value detail = rhs ? *rhs : Value();
  const Value* kind = get(write, "kind");
  std::string_view k = kind && kind->is_str() ? std::string_view(kind->as_str()) : "";
  // A literal is a final origin. An attribute or subscript also ends the trail, but with a note
  // that the origin lies beyond what can be proven.
  if (k == "literal") return emit("literal", detail, &step);
  if (k == "attribute" || k == "subscript")
    return emit(k, detail, &step, "origin not statically provable past this");
  const Value* writer = get(write, "scope");
  // The right side is read in the scope that wrote it: path a.py and writer C::set give
  // a.py::C::set. Without a writer the container serves as the scope.
  std::string scope = writer && writer->truthy()
                          ? std::string(path) + "::" + selvane::value_text(*writer)
                          : std::string(container);
  std::string rhs_text = text_of(rhs);
  // Spends one level of depth. `scope` and `rhs_text` are locals that outlive the call, so the
  // steps below may view them.
  expr(rhs_text, std::string_view(scope), line_or(line, 0), depth - 1, seen, &step);
}

}  // namespace murvik

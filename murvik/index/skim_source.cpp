// Paged body outlines: a scope's stored skim served SKIM_MAX_STEPS steps at a time, with
// the briefs of its direct children.
#include "core/text.h"
#include "murvik/index/sources.h"
#include "murvik/index/tables.h"
#include "selvane/skims.h"

namespace murvik {

Value skim_source(const CodeIndex& ix, std::string_view name_or_id, int64_t offset) {
  Value hit = ix.resolve_one(name_or_id);
  if (hit.is_none())
    return Value::new_dict({{"error", Value("no symbol matching " + core::text::repr(name_or_id))}});
  if (CodeIndex::is_ambiguous(hit)) return hit;
  // `d` refers to the map inside `hit`, so what is set through it below is part of the value
  // returned at the end.
  core::Dict& d = hit.as_dict();
  const std::string id = d.find("id")->as_str();

  const Value* skim = tables::get(ix.skims_full, id);
  // A missing skim, one that is not a text and an empty one are all treated as no skim.
  bool has_skim = skim && skim->is_str() && !skim->as_str().empty();
  if (has_skim) {
    std::vector<std::string_view> steps = core::text::splitlines(skim->as_str());
    const int64_t total = static_cast<int64_t>(steps.size());
    if (offset < 0) offset = 0;
    const int64_t page_max = selvane::SKIM_MAX_STEPS;
    // With 25 steps and a page of 10, offset 20 shows the last 5 and offset 25 shows none. The
    // test against the total keeps the count from going negative.
    int64_t shown = offset < total ? std::min(page_max, total - offset) : 0;
    std::string text;
    if (offset > 0 && shown == 0) {
      text = "(offset " + std::to_string(offset) + " is past the end -- the outline has " +
             std::to_string(total) + " steps)";
    } else {
      for (int64_t i = 0; i < shown; ++i) {
        if (i) text += '\n';
        text.append(steps[offset + i]);
      }
      int64_t shown_to = offset + shown;
      // An outline that fits on one page gets no range line. Offsets count from 0 and the printed
      // steps from 1: offset 10 in the example above prints "steps 11-20 of 25" and names 20 as
      // the next offset.
      if (offset > 0 || shown_to < total) {
        std::string range = "[steps " + std::to_string(offset + 1) + "-" + std::to_string(shown_to) +
                            " of " + std::to_string(total);
        if (shown_to < total)
          range += " -- call again with offset=" + std::to_string(shown_to) + " for the next page";
        range += "]";
        if (!text.empty()) text += '\n';
        text += range;
      }
    }
    d.set("skim", Value(std::move(text)));
  }

  const core::List& children = CodeIndex::list_under(ix.children_of, id);
  if (!children.empty()) {
    Value members = Value::new_list();
    for (const Value& child : children) members.as_list().push_back(ix.brief(child.as_str()));
    d.set("members", std::move(members));
  }
  // The note is only for a symbol with neither outline nor children; one with children but no
  // outline gets just its members.
  if (!has_skim && children.empty()) {
    d.set("skim", Value());
    d.set("note", Value("no calls and no members here -- it's declarations/data only; read_source "
                        "for the actual body"));
  }
  return hit;
}

}  // namespace murvik

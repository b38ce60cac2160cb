/*
 * Parses HTML into a flat list of element records and cuts out the bodies of style and script
 * elements as separate text regions. Elements are numbered in document order from a counter the
 * caller owns, so numbering can continue across several calls. Nesting survives in the parent
 * ordinals, which the walk passes down by depth. The tag and attribute reader is shared with a
 * second entry point that takes a loose piece of markup.
 */
#include "tresk/html_scanner.h"

#include <memory>

#include "core/text.h"
#include "tresk/selectors.h"

namespace tresk {

namespace {

bool is_open_tag(std::string_view type) {
  return type == "start_tag" || type == "self_closing_tag";
}

// The first direct child that satisfies `pred`, or an empty node.
template <class Pred>
core::Node first_child(const core::Node& node, Pred&& pred) {
  core::Node found;
  // A childless node returns before a cursor is created, so there is nothing to release.
  if (node.child_count() == 0) return found;
  TSTreeCursor c = ts_tree_cursor_new(node.raw());
  if (ts_tree_cursor_goto_first_child(&c)) {
    do {
      core::Node child(ts_tree_cursor_current_node(&c), node.tree());
      if (pred(child)) {
        found = child;
        break;
      }
    } while (ts_tree_cursor_goto_next_sibling(&c));
  }
  // A match breaks out of the loop to here, so the cursor is released whether or not a child was
  // found.
  ts_tree_cursor_delete(&c);
  return found;
}

std::string attribute_value(const core::Node& quoted) {
  core::Node inner =
      first_child(quoted, [](const core::Node& n) { return n.type() == "attribute_value"; });
  if (inner) return std::string(inner.bytes());
  // With no inner value node, the quotes are stripped by hand, so a bare pair of quotes yields an
  // empty string.
  return std::string(core::text::strip(quoted.bytes(), "'\""));
}

// A missing id is stored as none, whereas id="" is stored as an empty string. The class attribute
// is split into words, and a missing style is parsed as empty text.
core::Value element_record(int64_t n, std::string tag, const core::Value& attrs,
                           const core::Value& parent, const core::Node& node, int64_t base_line) {
  const core::Dict& a = attrs.as_dict();
  const core::Value* id = a.find("id");
  core::Value classes = core::Value::new_list();
  if (const core::Value* cls = a.find("class"))
    for (std::string_view word : core::text::split(cls->as_str()))
      classes.as_list().push_back(core::Value(word));
  const core::Value* style = a.find("style");
  return core::Value::new_dict({
      {"n", core::Value(n)},
      {"tag", core::Value(std::move(tag))},
      {"id", id ? *id : core::Value()},
      {"classes", classes},
      {"attrs", attrs},
      {"inline_style", parse_inline_style(style ? std::string_view(style->as_str()) : "")},
      {"parent", parent},
      {"start_line", core::Value(base_line + node.start_point().row + 1)},
      {"end_line", core::Value(base_line + node.end_point().row + 1)},
  });
}

}  // namespace

// An attribute without a value, such as disabled, is kept with an empty string, and one without a
// name is dropped. The strings are copies, so the result does not depend on the tree staying
// alive.
std::pair<std::string, core::Value> tag_and_attrs(const core::Node& open_node) {
  std::string tag;
  core::Value attrs = core::Value::new_dict();
  core::Dict& map = attrs.as_dict();
  open_node.for_each_child([&](const core::Node& child) {
    std::string_view type = child.type();
    if (type == "tag_name") {
      tag = std::string(child.bytes());
    } else if (type == "attribute") {
      std::string name, value;
      child.for_each_child([&](const core::Node& part) {
        std::string_view t = part.type();
        if (t == "attribute_name")
          name = std::string(part.bytes());
        else if (t == "quoted_attribute_value")
          value = attribute_value(part);
        else if (t == "attribute_value")
          value = std::string(part.bytes());
      });
      if (!name.empty()) map.set(name, core::Value(std::move(value)));
    }
  });
  return {std::move(tag), std::move(attrs)};
}

std::pair<std::string, core::Value> tag_and_attrs_of_markup(std::string markup) {
  std::unique_ptr<core::Tree> tree = core::Tree::parse("html", std::move(markup));
  core::Node open;
  if (tree)
    core::walk(
        tree->root(),
        [&](const core::Node& node, size_t) {
          // Once the first opening tag is found, no further node is entered, so later tags cannot
          // replace it.
          if (open) return false;
          if (is_open_tag(node.type())) open = node;
          return !open;
        },
        SIZE_MAX);
  // Markup that fails to parse or holds no opening tag gives an empty name and an empty dict.
  if (!open) return {std::string(), core::Value::new_dict()};
  return tag_and_attrs(open);
}

HtmlScan scan_html(std::string html_text, int64_t base_line, int64_t& counter,
                   ScanBudget* budget) {
  HtmlScan scan;
  std::unique_ptr<core::Tree> tree = core::Tree::parse("html", std::move(html_text), false, budget);
  if (!tree) return scan;
  core::List& elements = scan.elements.as_list();
  // parent_at[d]: the ordinal of the element enclosing a node at depth d.
  std::vector<core::Value> parent_at{core::Value()};
  core::walk(
      tree->root(),
      [&](const core::Node& node, size_t depth) {
        if (budget && budget->exhausted) return false;
        // Growing the array first makes the slot for the children valid on both paths below.
        if (parent_at.size() <= depth + 1) parent_at.resize(depth + 2);
        std::string_view type = node.type();
        const bool style = type == "style_element";
        const bool script = type == "script_element";
        // The root and nodes that are not elements get no record; they hand their own parent
        // ordinal on to their children.
        if (depth == 0 || !(style || script || type == "element")) {
          parent_at[depth + 1] = parent_at[depth];
          return true;
        }
        // The allowance is taken before the counter moves, so a refused element uses no ordinal,
        // and its subtree is not entered.
        if (budget && !budget->take_record()) return false;
        core::Node open =
            first_child(node, [](const core::Node& n) { return is_open_tag(n.type()); });
        auto [tag, attrs] =
            open ? tag_and_attrs(open) : std::pair{std::string(), core::Value::new_dict()};
        // The ordinal is taken before the children are visited, so a parent has a lower number
        // than its descendants. With the counter at 7, an outer ul gets 7, and the li inside it
        // gets 8 with parent 7.
        const int64_t n = counter++;
        elements.push_back(
            element_record(n, std::move(tag), attrs, parent_at[depth], node, base_line));
        if (style || script) {
          core::Node raw =
              first_child(node, [](const core::Node& c) { return c.type() == "raw_text"; });
          // The grammar gives an empty body a zero-width raw text: that is no region.
          if (raw && raw.end_byte() > raw.start_byte())
            (style ? scan.css_regions : scan.js_regions)
                .push_back(TextRegion{std::string(raw.bytes()), base_line + raw.start_point().row});
        }
        parent_at[depth + 1] = core::Value(n);
        return true;
      },
      SIZE_MAX);
  return scan;
}

}  // namespace tresk

/*
 * Gives the working item tree its final form. requalify rewrites names in place, the flat view
 * lists the same items without copying them, and strip_internal_fields copies the tree into core
 * values, following each item's marked keys through key_name and key_value. The tree walks use
 * explicit stacks instead of recursion, so deep nesting does not exhaust the call stack.
 */
#include "strelka2/structure/item.h"

namespace strelka2 {

namespace {

core::Value string_list(const std::vector<std::string>& v) {
  core::List out;
  out.reserve(v.size());
  for (const std::string& s : v) out.emplace_back(s);
  return core::Value::new_list(std::move(out));
}

core::Value key_value(const Item& it, Key k) {
  switch (k) {
    case Key::name:
      return core::Value(it.name);
    case Key::qualified_name:
      return core::Value(it.qualified_name);
    case Key::type:
      return core::Value(it.type);
    // Flags have no field of their own in Item: being marked is the whole value, so a marked flag
    // reads as true.
    case Key::name_inferred:
    case Key::static_:
    case Key::impl:
      return core::Value(true);
    case Key::start_line:
      return core::Value(static_cast<long long>(it.start_line));
    case Key::end_line:
      return core::Value(static_cast<long long>(it.end_line));
    case Key::start_byte:
      return core::Value(static_cast<long long>(it.start_byte));
    case Key::end_byte:
      return core::Value(static_cast<long long>(it.end_byte));
    case Key::parameters:
      return string_list(it.parameters);
    case Key::signature:
      return core::Value(it.signature);
    case Key::param_defaults: {
      core::Value d = core::Value::new_dict();
      for (const auto& [name, text] : it.param_defaults) d.as_dict().set(name, core::Value(text));
      return d;
    }
    case Key::returns:
      return core::Value(it.returns);
    case Key::extends:
      return string_list(it.extends);
    case Key::fields:
      return string_list(it.fields);
    case Key::decorators:
      return string_list(it.decorators);
    case Key::docstring:
      return core::Value(it.docstring);
    case Key::recv:
      return core::Value(it.recv);
    // Children are written by strip_internal_fields itself and count_ is only the number of keys,
    // so neither has a value here.
    case Key::children:
    case Key::count_:
      break;
  }
  return core::Value();
}

bool is_internal(Key k) {
  return k == Key::start_byte || k == Key::end_byte || k == Key::children || k == Key::recv ||
         k == Key::static_ || k == Key::impl;
}

}  // namespace

std::string_view key_name(Key k) {
  switch (k) {
    case Key::name:
      return "name";
    case Key::qualified_name:
      return "qualified_name";
    case Key::type:
      return "type";
    case Key::name_inferred:
      return "name_inferred";
    case Key::start_line:
      return "start_line";
    case Key::end_line:
      return "end_line";
    case Key::start_byte:
      return "start_byte";
    case Key::end_byte:
      return "end_byte";
    case Key::children:
      return "children";
    case Key::static_:
      return "_static";
    case Key::parameters:
      return "parameters";
    case Key::signature:
      return "signature";
    case Key::param_defaults:
      return "param_defaults";
    case Key::returns:
      return "returns";
    case Key::extends:
      return "extends";
    case Key::impl:
      return "_impl";
    case Key::fields:
      return "fields";
    case Key::decorators:
      return "decorators";
    case Key::docstring:
      return "docstring";
    case Key::recv:
      return "_recv";
    case Key::count_:
      break;
  }
  return "";
}

ItemList flatten_for_call_attribution(const ItemList& tree) {
  ItemList flat;
  // Loaded in reverse so that the first item is on top; children are pushed the same way, which
  // puts parents before children and keeps siblings in order. For A with children b and c,
  // followed by D, the result is A, b, c, D.
  std::vector<Item*> stack(tree.rbegin(), tree.rend());
  while (!stack.empty()) {
    Item* it = stack.back();
    stack.pop_back();
    flat.push_back(it);
    stack.insert(stack.end(), it->children.rbegin(), it->children.rend());
  }
  return flat;
}

void requalify(Item* item, std::string_view prefix) {
  std::vector<std::pair<Item*, std::string>> stack;
  stack.emplace_back(item, std::string(prefix));
  while (!stack.empty()) {
    auto [it, pre] = std::move(stack.back());
    stack.pop_back();
    // The parent's name is final before its children are queued with it: prefix "m", item "A" and
    // child "f" give "m.A" and then "m.A.f". Old qualified names are overwritten, not extended.
    it->qualified_name = pre.empty() ? it->name : pre + "." + it->name;
    for (auto c = it->children.rbegin(); c != it->children.rend(); ++c)
      stack.emplace_back(*c, it->qualified_name);
  }
}

core::Value strip_internal_fields(const ItemList& tree) {
  core::Value out = core::Value::new_list();
  std::vector<std::pair<const ItemList*, core::Value>> work;
  // The value put in work has to share its list with out, because everything is appended through
  // the copy in work and out is what gets returned.
  work.emplace_back(&tree, out);
  while (!work.empty()) {
    auto [items, dst] = std::move(work.back());
    work.pop_back();
    core::List& list = dst.as_list();
    list.reserve(items->size());
    for (const Item* it : *items) {
      core::Value d = core::Value::new_dict();
      core::Dict& dict = d.as_dict();
      // Sized once: a code base has hundreds of thousands of items, and growth by doubling
      // would leave most of them with room for twice their keys.
      size_t kept = 1;
      // The count starts at one for the children key, which is_internal rejects but which is added
      // to every dict below.
      for (const Key* k = it->keys_begin(); k != it->keys_end(); ++k) kept += !is_internal(*k);
      dict.reserve(kept);
      for (const Key* k = it->keys_begin(); k != it->keys_end(); ++k)
        if (!is_internal(*k)) dict.set(key_name(*k), key_value(*it, *k));
      core::Value kids = core::Value::new_list();
      // kids goes in while still empty and is filled when its work entry is popped, so a leaf item
      // still gets an empty children list.
      dict.set("children", kids);
      list.push_back(d);
      if (!it->children.empty()) work.emplace_back(&it->children, kids);
    }
  }
  return out;
}

}  // namespace strelka2

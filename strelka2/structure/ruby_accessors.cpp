/*
 * Turns accessor calls in Ruby class bodies into method items. For each collected call it finds
 * the innermost enclosing item, reads the symbol arguments and adds a reader, a writer or both,
 * depending on the method called. Calls without arguments, outside any item or inside a callable
 * add nothing.
 */
#include "strelka2/structure/ruby_accessors.h"

#include <string>
#include <unordered_set>

#include "core/text.h"
#include "strelka2/constants.h"
#include "strelka2/structure/innermost.h"

namespace strelka2 {

namespace {

Item* accessor_item(ItemPool& pool, const Item& owner, std::string name, const core::Node& symbol) {
  Item* it = pool.make();
  // Built before name is moved into the item on the next line.
  it->qualified_name = owner.qualified_name + "." + name;
  it->name = std::move(name);
  it->type = "Method";
  // Rows count from zero and item lines from one. The span is that of the symbol, so several
  // accessors of one call get separate positions.
  it->start_line = static_cast<int64_t>(symbol.start_point().row) + 1;
  it->end_line = static_cast<int64_t>(symbol.end_point().row) + 1;
  it->start_byte = symbol.start_byte();
  it->end_byte = symbol.end_byte();
  for (Key k : {Key::name, Key::qualified_name, Key::type, Key::name_inferred, Key::start_line,
                Key::end_line, Key::start_byte, Key::end_byte, Key::children})
    it->mark(k);
  return it;
}

}  // namespace

void attach_ruby_accessors(const PassNodes& nodes, ItemList& tree, ItemPool& pool) {
  for (const core::Node& call : nodes.accessor_calls) {
    core::Node method = call.child_by_field("method");
    if (!method) continue;
    std::string method_name = method.text();
    const RubyAccessor* kinds = ruby_accessor(method_name);
    if (!kinds) continue;
    Item* owner = innermost_container(tree, call);
    core::Node args = call.child_by_field("arguments");
    if (!owner || owner->is_callable() || !args) continue;
    // Names already among the owner's children, so a method found earlier is not added a second
    // time.
    std::unordered_set<std::string> existing;
    for (const Item* c : owner->children) existing.insert(c->name);
    args.for_each_named_child([&](const core::Node& arg) {
      // Other arguments, such as strings or splats, are passed over.
      if (arg.type() != "simple_symbol") return;
      std::string text = arg.text();
      std::string base(core::text::lstrip(text, ":"));
      if (base.empty()) return;
      std::vector<std::string> names;
      // With both kinds set, :size yields "size" and "size=".
      if (kinds->reader) names.push_back(base);
      if (kinds->writer) names.push_back(base + "=");
      for (std::string& name : names) {
        // The insert also records the new name, so a symbol repeated in the same call is added
        // once.
        if (!existing.insert(name).second) continue;
        owner->children.push_back(accessor_item(pool, *owner, std::move(name), arg));
      }
    });
  }
}

}  // namespace strelka2

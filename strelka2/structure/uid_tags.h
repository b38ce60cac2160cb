#pragma once
// Kind tags on every segment of a qualified name ("Foo#Class.bar#Method"; callables of
// the overloading languages add "$" and a signature hash, or their parameter count).
// Their removal is core::strip_uid_tags.
#include <string>
#include <string_view>
#include <unordered_map>

#include "strelka2/structure/item.h"

namespace strelka2 {

using TagMap = std::unordered_map<std::string, std::string>;

std::string _uid_tag(const Item& item, std::string_view language);

// Tags every qualified_name of the tree in place. When `tag_map` is given it receives
// each untagged name's tagged form (of several items with one name, the last visited).
void tag_qualified_names(ItemList& tree, std::string_view language, TagMap* tag_map = nullptr);

}  // namespace strelka2

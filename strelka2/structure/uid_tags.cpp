/*
 * Rewrites the qualified names of an item tree in place so that every segment carries its kind.
 * Parents are handled before their children, because a child's new name is built from its parent's
 * name before and after tagging. The pass expects untagged names: a second run would add the tags
 * again.
 */
#include "strelka2/structure/uid_tags.h"

#include <openssl/evp.h>

#include <algorithm>
#include <deque>
#include <vector>

#include "core/text.h"

namespace strelka2 {

namespace {

// Each byte gives two digits, so an odd `digits` overshoots by one and is trimmed at the end. A
// failed digest gives an empty string.
std::string sha1_hex_prefix(std::string_view data, size_t digits) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  std::string hex;
  if (!EVP_Digest(data.data(), data.size(), md, &len, EVP_sha1(), nullptr)) return hex;
  static constexpr char kHex[] = "0123456789abcdef";
  for (unsigned int i = 0; i < len && hex.size() < digits; ++i) {
    hex.push_back(kHex[md[i] >> 4]);
    hex.push_back(kHex[md[i] & 15]);
  }
  hex.resize(std::min(hex.size(), digits));
  return hex;
}

// The text without any of the host's whitespace characters.
std::string without_whitespace(std::string_view s) {
  // Spacing must not affect the hash: `f(int a)` and `f( int  a )` both become `f(inta)`.
  std::string out;
  out.reserve(s.size());
  size_t pos = 0;
  while (pos < s.size()) {
    size_t start = pos;
    char32_t cp = core::text::next_cp(s, pos);
    if (!core::text::is_space_cp(cp)) out.append(s.substr(start, pos - start));
  }
  return out;
}

}  // namespace

std::string _uid_tag(const Item& item, std::string_view language) {
  std::string kind = item.has(Key::type) && !item.type.empty() ? item.type : "Symbol";
  if (is_function_kind(kind) && is_uid_overload_lang(language)) {
    if (item.has(Key::signature) && !item.signature.empty())
      return "#" + kind + "$" + sha1_hex_prefix(without_whitespace(item.signature), 6);
    // Without a signature, a function kind `Method` with two parameters gets "#Method2".
    size_t n = item.has(Key::parameters) ? item.parameters.size() : 0;
    return "#" + kind + std::to_string(n);
  }
  return "#" + kind;
}

void tag_qualified_names(ItemList& tree, std::string_view language, TagMap* tag_map) {
  struct Visit {
    Item* item;
    const std::string* untagged_prefix;  // the parent's name before and after tagging
    const std::string* tagged_prefix;
  };
  // Each item's untagged name must outlive the visits of its children.
  std::deque<std::string> originals;
  static const std::string kEmpty;
  std::vector<Visit> stack;
  // Pushed in reverse, so that items pop in tree order.
  for (auto it = tree.rbegin(); it != tree.rend(); ++it) stack.push_back({*it, &kEmpty, &kEmpty});
  while (!stack.empty()) {
    Visit v = stack.back();
    stack.pop_back();
    Item* it = v.item;
    const std::string* orig =
        &originals.emplace_back(it->qualified_name.empty() ? it->name : it->qualified_name);
    std::string tagged;
    // With the parent `Foo` now `Foo#Class`, the child `Foo.bar` keeps its `.bar` and becomes
    // `Foo#Class.bar#Method`. A name that does not start with its parent's is tagged on its own.
    const std::string& up = *v.untagged_prefix;
    if (!up.empty() && core::text::startswith(*orig, up))
      tagged = *v.tagged_prefix + orig->substr(up.size()) + _uid_tag(*it, language);
    else
      tagged = *orig + _uid_tag(*it, language);
    it->qualified_name = std::move(tagged);
    if (tag_map) (*tag_map)[*orig] = it->qualified_name;
    if (!it->children.empty()) {
      // The children point at this item's new name, so it has to be assigned before they are
      // pushed.
      for (auto c = it->children.rbegin(); c != it->children.rend(); ++c)
        stack.push_back({*c, orig, &it->qualified_name});
    }
  }
}

}  // namespace strelka2

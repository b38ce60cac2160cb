#pragma once
// Anchor cards: every id, class, tag and attribute joined across the project with what
// declares, styles, grabs and references it.
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/value.h"

namespace tresk {

// "#id", ".class", "tag", "[attr]"; nullopt for any other kind.
std::optional<std::string> anchor_key(std::string_view kind, std::string_view name);

// The web uid of a place: prefix ("html", "css" or "js"), "::", the file's path, ":",
// and its line as the host writes it.
std::string web_uid(std::string_view prefix, std::string_view path, const core::Value* line);

// The anchors map (anchor key -> card) of the `files` map, which it only reads.
core::Value build_anchors(const core::Value& files);

// The cards built a file at a time, held compactly (each entry a file number and the
// values it shows, shared with the records) and made into maps one card at a time.
class AnchorIndex {
 public:
  AnchorIndex();
  ~AnchorIndex();
  AnchorIndex(const AnchorIndex&) = delete;
  AnchorIndex& operator=(const AnchorIndex&) = delete;

  // The five passes over one file's web IR, `path` its key in the files map. With
  // `with_effective` its elements' `effective` maps are taken as they stand; without, a
  // caller that runs the cascade later hands each element to take_effective, in order.
  void add_file(const std::string& path, const core::Value& ir, bool with_effective);
  // An element of the file numbered `file` (in add_file order) lends its `effective` to
  // its id card, when it is the first to have one.
  void take_effective(const core::Value& element, size_t file);

  size_t size() const;
  const std::string& key(size_t i) const;
  core::Value card_value(size_t i) const;  // card i, in creation order
  core::Value to_value() const;            // the anchors map

 private:
  struct Entry;
  struct Card;
  Card* card(std::string_view kind, std::string_view name);  // nullptr for a kind without key
  core::Value intern(const core::Value& v);

  std::vector<std::string> paths_;
  std::vector<Card> cards_;
  std::unordered_map<std::string, uint32_t> by_key_;
  std::unordered_map<std::string, core::Value> texts_;
};

}  // namespace tresk

#include "murvik/index/text_index.h"

namespace murvik {

void TextBlob::add(std::string_view s) {
  buf_.append(s);
  for (char c : s) ++count_[static_cast<unsigned char>(c)];
  buf_.push_back('\0');
  start_.push_back(static_cast<uint32_t>(buf_.size()));
}

void Postings::add(std::string_view key, uint32_t pos) {
  uint32_t cell = static_cast<uint32_t>(cells_.size());
  cells_.push_back({pos, kEnd});
  auto [it, inserted] = heads_.try_emplace(key, Chain{cell, cell});
  if (!inserted) {
    cells_[it->second.tail].next = cell;
    it->second.tail = cell;
  }
}

}  // namespace murvik

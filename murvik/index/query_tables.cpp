/*
 * Turns the index's node ids and external-call scopes into hash lookups and answers from them. The
 * constructor files node ids holding "::" under their file part and tag-free tail, and scopes
 * under their file. CodeIndex::query_tables makes the object on the first call, under a once flag,
 * and hands out that same one afterwards. Positions and views are stored rather than text, so the
 * index must keep its nodes and scopes unchanged while the tables are in use.
 */
#include "murvik/index/query_tables.h"

#include <algorithm>

#include "core/text.h"
#include "core/uid_tags.h"
#include "murvik/index/queries.h"
#include "murvik/index/tables.h"

namespace murvik {

namespace {

std::string symbol_key(std::string_view file, std::string_view bare_tail) {
  std::string key(file);
  key += '\0';
  key += bare_tail;
  return key;
}

}  // namespace

QueryTables::QueryTables(const CodeIndex& ix) {
  top_symbol_.reserve(ix.node_count());
  for (size_t i = 0; i < ix.node_count(); ++i) {
    std::string_view id = ix.node_id_at(i).as_str();
    size_t first = id.find("::");
    if (first == std::string_view::npos) continue;
    // emplace keeps an entry that is already there, so when two nodes share a file and a tail the
    // first in node order wins, just as in the scan in top_symbol.
    top_symbol_.emplace(symbol_key(id.substr(0, first), core::strip_uid_tags(tail_of(id))),
                        static_cast<uint32_t>(i));
  }
  for (const auto& [scope, entries] : ix.external_calls.as_dict())
    file_scopes_[tables::file_of(scope)].push_back(scope);
  for (auto& [file, scopes] : file_scopes_) std::sort(scopes.begin(), scopes.end());
}

std::optional<std::string_view> QueryTables::top_symbol(const CodeIndex& ix, std::string_view path,
                                                        std::string_view name) const {
  // A path ending in ":" would make its ids' first "::" fall inside it: scan instead.
  if (!path.empty() && path.back() == ':') {
    std::string prefix = std::string(path) + "::";
    for (size_t i = 0; i < ix.node_count(); ++i) {
      std::string_view id = ix.node_id_at(i).as_str();
      if (id.starts_with(prefix) && core::strip_uid_tags(tail_of(id)) == name) return id;
    }
    return std::nullopt;
  }
  auto it = top_symbol_.find(symbol_key(path, name));
  if (it == top_symbol_.end()) return std::nullopt;
  return std::string_view(ix.node_id_at(it->second).as_str());
}

const std::vector<std::string_view>& QueryTables::file_scopes(std::string_view path) const {
  static const std::vector<std::string_view> kNone;
  auto it = file_scopes_.find(path);
  return it == file_scopes_.end() ? kNone : it->second;
}

const QueryTables& CodeIndex::query_tables() const {
  std::call_once(query_tables_once_,
                 [this] { query_tables_ = std::make_shared<const QueryTables>(*this); });
  return *query_tables_;
}

}  // namespace murvik

/*
 * Copies a capped extract of the index's holder table into a card, so a widely held symbol does
 * not swell it.
 */
#include "murvik/index/holders.h"

#include "murvik/index/tables.h"

namespace murvik {

namespace {

constexpr size_t kHolderRows = 8;
constexpr size_t kHolderLines = 5;

}  // namespace

// A card without the key means no holders; an empty list is never written.
void add_holder_rows(const CodeIndex& ix, std::string_view id, core::Dict& card) {
  const core::List& holders = CodeIndex::list_under(ix.referenced_by, id);
  if (holders.empty()) return;
  Value rows = Value::new_list();
  for (size_t i = 0; i < holders.size() && i < kHolderRows; ++i) {
    const Value& row = holders[i];
    const core::List& sites = tables::list(tables::require(row, "sites"), "sites");
    Value lines = Value::new_list();
    // Sites past the cap are dropped without a count, unlike surplus rows.
    for (size_t k = 0; k < sites.size() && k < kHolderLines; ++k)
      lines.as_list().push_back(sites[k]);
    rows.as_list().push_back(Value::new_dict({{"scope", tables::require(row, "scope")},
                                              {"kind", tables::require(row, "kind")},
                                              {"lines", lines}}));
  }
  card.set("referenced_by", std::move(rows));
  // With 11 holders the card shows 8 rows and a surplus of 3. The test also keeps the unsigned
  // subtraction from wrapping.
  if (holders.size() > kHolderRows)
    card.set("referenced_by_more", Value(static_cast<int64_t>(holders.size() - kHolderRows)));
}

}  // namespace murvik

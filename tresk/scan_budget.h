#pragma once
// What the scan of one file may spend: the processor time and the runtime memory of its
// parses (core::ParseBudget), and the records its scanners make (rules, elements and DOM
// lookups together). Each record costs far more than the text it comes from, so a file
// of a million one-line rules is stopped at its record allowance, not at the system's
// memory; a scanner that is refused a record stops with the budget exhausted.
#include <cstddef>

#include "core/syntax.h"

namespace tresk {

inline constexpr size_t FILE_RECORDS_MAX = 100000;
// The records are made while the tree is held, so the tree's share is bounded lower than
// the map compiler's, whose per-file records are a fraction of its tree.
inline constexpr size_t SCAN_PARSE_MEMORY_MAX = size_t{512} << 20;

struct ScanBudget : core::ParseBudget {
  ScanBudget(double seconds, size_t max_bytes, size_t max_records = FILE_RECORDS_MAX)
      : core::ParseBudget(seconds, max_bytes), records_left(max_records) {}
  // One more record: false, with the budget exhausted, once the allowance is spent.
  bool take_record() {
    if (records_left == 0) {
      exhausted = over_records = true;
      return false;
    }
    --records_left;
    return true;
  }
  size_t records_left;
  bool over_records = false;
};

}  // namespace tresk

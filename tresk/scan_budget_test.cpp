// A file's record allowance, reached in each scanner: the scan stops there with the budget
// exhausted, and the file as a whole is left out.
#include "tresk/scan_budget.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tresk/analyze.h"
#include "tresk/css_scanner.h"
#include "tresk/html_scanner.h"
#include "tresk/js_lookups.h"

namespace tresk {
namespace {

size_t count(const core::Value& list) { return list.as_list().size(); }

TEST(ScanBudget, EachScannerStopsAtTheRecordAllowance) {
  {
    // An infinite time limit, and a memory limit of 0 under which these parses still complete,
    // leave the two records as the only thing that can stop the scan.
    ScanBudget b(HUGE_VAL, 0, 2);
    EXPECT_EQ(count(scan_css(".a{x:y}\n.b{x:y}\n.c{x:y}\n", 0, &b)), 2u);
    EXPECT_TRUE(b.exhausted && b.over_records && !b.over_memory);
  }
  {
    ScanBudget b(HUGE_VAL, 0, 2);
    int64_t counter = 0;
    EXPECT_EQ(count(scan_html("<p>1</p><p>2</p><p>3</p>", 0, counter, &b).elements), 2u);
    EXPECT_TRUE(b.over_records);
  }
  {
    ScanBudget b(HUGE_VAL, 0, 2);
    const char* js = "document.getElementById('a'); document.getElementById('b');\n"
                     "document.querySelector('.c');\n";
    // The third lookup is refused before it is appended, so the first two are kept.
    EXPECT_EQ(count(scan_js(js, 0, &b)), 2u);
    EXPECT_TRUE(b.over_records);
  }
  {
    // The budget becomes exhausted only when a record is refused; spending the last one leaves
    // records_left at 0 and the flag clear.
    ScanBudget b(HUGE_VAL, 0, 3);  // exactly enough
    EXPECT_EQ(count(scan_css(".a{x:y}\n.b{x:y}\n.c{x:y}\n", 0, &b)), 3u);
    EXPECT_FALSE(b.exhausted);
  }
}

TEST(ScanBudget, TheAllowanceSpansAFilesRegions) {
  const std::string page = "<p class='a'>1</p><style>.a{x:y}\n.b{x:y}</style>";
  ScanBudget roomy(HUGE_VAL, 0, 4);
  EXPECT_FALSE(analyze_file("p.html", page, &roomy).is_none());
  ScanBudget tight(HUGE_VAL, 0, 3);  // two elements, then two rules
  // The second rule is refused, and the three records already made are dropped with the file.
  EXPECT_TRUE(analyze_file("p.html", page, &tight).is_none());
  EXPECT_TRUE(tight.over_records);
}

TEST(ScanBudget, TheRuntimeMemoryOfAParseIsBounded) {
  std::string sheet;
  for (int i = 0; i < 20000; ++i) sheet += ".c" + std::to_string(i) + "{a:b}\n";
  // 64 << 10 is 64 KB, too little for this sheet. The 20000 rules are well under the default
  // record allowance, so memory is the limit reached, and a parse cut short yields no rules at
  // all.
  ScanBudget b(HUGE_VAL, 64 << 10);
  EXPECT_EQ(count(scan_css(sheet, 0, &b)), 0u);
  EXPECT_TRUE(b.exhausted && b.over_memory);
  ScanBudget ample(HUGE_VAL, 256 << 20);
  EXPECT_EQ(count(scan_css(sheet, 0, &ample)), 20000u);
}

}  // namespace
}  // namespace tresk

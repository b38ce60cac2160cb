// What the differential tests cannot reach: bytes that are not UTF-8 (the host's str never
// holds them) and the extremes of the code-point arithmetic.
#include "core/text.h"

#include <gtest/gtest.h>

#include <climits>

namespace t = core::text;

// The ends column pins how many bytes each decoding step consumes. E2 82 is a valid start of a
// three-byte sequence, so both bytes share one U+FFFD, while F0 80 fails at its second byte, so
// each of the four bytes is replaced singly.
TEST(Text, NextCpReplacesMaximalSubpartsAndStaysInBounds) {
  struct Case {
    std::string bytes;
    std::vector<char32_t> cps;
    std::vector<size_t> ends;
  };
  const Case cases[] = {
      {"\xE2\x82", {0xFFFD}, {2}},  // truncated at the end
      {"\xE2\x82\x41", {0xFFFD, 'A'}, {2, 3}},
      {"\xF0\x80\x80\x80", {0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD}, {1, 2, 3, 4}},
      {"\xED\xA0\x80", {0xFFFD, 0xFFFD, 0xFFFD}, {1, 2, 3}},  // a surrogate
      {"\xC3\xA9\xFF", {0xE9, 0xFFFD}, {2, 3}},
  };
  for (const auto& c : cases) {
    size_t pos = 0;
    std::vector<char32_t> got;
    std::vector<size_t> ends;
    // Ends because next_cp moves pos forward on every call, ill-formed input included.
    while (pos < c.bytes.size()) {
      got.push_back(t::next_cp(c.bytes, pos));
      ends.push_back(pos);
    }
    EXPECT_EQ(got, c.cps) << c.bytes;
    EXPECT_EQ(ends, c.ends) << c.bytes;
  }
}

TEST(Text, AppendCpRoundTripsAtEncodingBoundaries) {
  // The values pair the last code point of each encoded length with the first of the next: 0x7F
  // takes one byte and 0x80 two.
  for (char32_t cp : {0x0u, 0x7Fu, 0x80u, 0x7FFu, 0x800u, 0xFFFFu, 0x10000u, 0x10FFFFu}) {
    std::string s;
    t::append_cp(s, cp);
    ASSERT_TRUE(t::is_valid_utf8(s)) << static_cast<unsigned>(cp);
    size_t pos = 0;
    EXPECT_EQ(t::next_cp(s, pos), cp);
    EXPECT_EQ(pos, s.size());
  }
}

TEST(Text, InvalidBytesNeverBreakTheTextFunctions) {
  const std::string junk = "\x80 a\xE2\x82 \xFF\xC3";
  EXPECT_EQ(t::strip(junk), "\x80 a\xE2\x82 \xFF\xC3");
  EXPECT_EQ(t::rstrip("ab \xE2\x80"), "ab \xE2\x80");
  EXPECT_EQ(t::rstrip(" \xC3"), " \xC3");
  // The pieces are "\x80", "a\xE2\x82" and "\xFF\xC3": a broken sequence stays attached to its
  // word and is not taken for whitespace.
  EXPECT_EQ(t::split(junk).size(), 3u);
  // collapse has a scan loop of its own, so it is held to split plus join on inputs that mix real
  // wide spaces with truncated ones.
  for (std::string_view s :
       {std::string_view(junk), std::string_view("\xC2\xA0x\xC2 \xE2\x80\x83y"),
        std::string_view("\xE3\x80\x80\xE3\x80")})
    EXPECT_EQ(t::collapse(s), t::join(" ", t::split(s)))
        << ::testing::PrintToString(std::string(s));
  EXPECT_EQ(t::lower("\xC3"), "\xEF\xBF\xBD");
  EXPECT_EQ(t::repr("\xFF"), "'\xEF\xBF\xBD'");
  EXPECT_EQ(t::cp_len("\xE2\x82"), 1u);
  EXPECT_EQ(t::decode_replace("\xE2\x82\x41"), "\xEF\xBF\xBD\x41");
}

TEST(Text, SliceExtremes) {
  const std::string s = "h\xC3\xA9llo";  // 5 code points
  EXPECT_EQ(t::cp_slice(s, LONG_MIN, LONG_MAX), s);
  // With 5 code points, -2 becomes 3 and LONG_MAX is cut to 5, leaving the code points at 3 and 4.
  EXPECT_EQ(t::cp_slice(s, -2, LONG_MAX), "lo");
  EXPECT_EQ(t::cp_slice(s, 1, 2), "\xC3\xA9");
  EXPECT_EQ(t::cp_slice(s, LONG_MAX, LONG_MIN), "");
  EXPECT_EQ(t::count(s, "l", LONG_MIN, LONG_MAX), 2u);
  EXPECT_EQ(t::cp_offset(s, 100), s.size());
}

TEST(Text, EmptySeparatorsAreHarmless) {
  // An empty separator counts as not found, so the whole text comes back as one piece.
  EXPECT_EQ(t::split("a b", "", -1), std::vector<std::string_view>{"a b"});
  EXPECT_EQ(t::rsplit("a b", "", -1), std::vector<std::string_view>{"a b"});
  auto p = t::partition("abc", "");
  EXPECT_EQ(p.head, "abc");
  EXPECT_TRUE(p.sep.empty() && p.tail.empty());
  auto r = t::rpartition("abc", "");
  EXPECT_EQ(r.tail, "abc");
}

// Stepping through a text with line_end gives splitlines' lines (which the differential
// tests hold to the host's), every boundary kind and a text without a final one included.
TEST(Text, LineEndStepsThroughSplitlinesLines) {
  // The literals after \x1c, \x1d and \x1e are split because a hex escape would otherwise swallow
  // the digit that follows.
  for (std::string_view s :
       {"", "a", "a\n", "a\r\nb\rc\n\nd", "\n\n", "x\vy\fz\x1c" "1\x1d" "2\x1e" "3",
        "p\xC2\x85q\xE2\x80\xA8r\xE2\x80\xA9s", "\r", "\r\n", "tail\xE2\x80", "\xFF\n\xC2"}) {
    std::vector<std::string_view> got;
    for (size_t start = 0, next = 0; start < s.size(); start = next) {
      size_t end = t::line_end(s, start, &next);
      ASSERT_GE(end, start);
      // Without progress here the loop would not end, hence an assertion that stops the test.
      ASSERT_GT(next, start);
      got.push_back(s.substr(start, end - start));
    }
    EXPECT_EQ(got, t::splitlines(s)) << ::testing::PrintToString(std::string(s));
  }
}

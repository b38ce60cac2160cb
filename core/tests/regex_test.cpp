// The wrapper's C++ contract: the Match API, callbacks, thread safety and its errors.
#include "core/regex.h"

#include <gtest/gtest.h>

#include <thread>

using core::Regex;
using core::RegexError;

TEST(Regex, MatchApi) {
  Regex re(R"((?P<key>\w+)=(\d+)?(?P<tail>;)?)");
  EXPECT_EQ(re.group_count(), 3u);
  EXPECT_EQ(re.group_index("tail"), 3);
  EXPECT_EQ(re.group_index("missing"), -1);
  core::Match m = re.search("  k\xC3\xA9y=;");
  ASSERT_TRUE(m);
  EXPECT_EQ(m.group(), "k\xC3\xA9y=;");
  EXPECT_EQ(m.group("key"), "k\xC3\xA9y");
  EXPECT_EQ(m.start(), 2);
  // The bytes are two spaces, k at 2, the two bytes of the accented letter at 3 and 4, y at 5 and
  // '=' at 6. Counted in characters the end would be 5.
  EXPECT_EQ(m.end(1), 6);  // byte offsets
  EXPECT_FALSE(m.matched(2));
  // A group that took no part has start -1 and an empty text, so matched() or start() is needed to
  // tell it from a group that matched nothing.
  EXPECT_EQ(m.start(2), -1);
  EXPECT_EQ(m.group(2), "");
  EXPECT_EQ(m.group_count(), 3u);
  EXPECT_EQ(m.expand(R"([\g<key>|\2|\3])"), "[k\xC3\xA9y||;]");
  EXPECT_FALSE(re.search("==="));
  EXPECT_TRUE(Regex("a").contains("bab"));
}

TEST(Regex, FinditerStopsAndCallbacksMayMatchOtherPatterns) {
  Regex words(R"(\w+)"), vowel("[aeiou]");
  std::vector<std::string> seen;
  words.finditer("one two three four", [&](const core::Match& m) {
    // A nested match on the same thread must not disturb the outer iteration.
    auto v = vowel.search(m.group());
    seen.push_back(std::string(m.group()) + ":" + std::string(v.group()));
    // Returning false ends the iteration, so "four" is never visited.
    return seen.size() < 3;
  });
  EXPECT_EQ(seen, (std::vector<std::string>{"one:o", "two:o", "three:e"}));
}

TEST(Regex, SubAndSplit) {
  Regex re(R"((-)|(\+))");
  EXPECT_EQ(
      re.sub([](const core::Match& m) { return m.matched(1) ? "minus" : "plus"; }, "a-b+c", 1),
      "aminusb+c");
  // In a template \0 is a NUL byte and not the whole match. The length 5 keeps the expected string
  // from ending at that byte.
  EXPECT_EQ(re.sub(R"(<\0>)", "1-2"), std::string("1<\0>2", 5));
  std::vector<bool> unset;
  auto parts = re.split("a-b+c", 0, &unset);
  // Each separator adds both of its groups to the parts. For "-" these are "-" and an unset one,
  // for "+" the other way round, and `unset` marks which of the empty texts are unset groups.
  EXPECT_EQ(parts, (std::vector<std::string>{"a", "-", "", "b", "", "+", "c"}));
  EXPECT_EQ(unset, (std::vector<bool>{false, false, true, false, true, false, false}));
  // One split leaves "a", "-", the unset group and the uncut rest "b+c".
  EXPECT_EQ(re.split("a-b+c", 1).size(), 4u);
}

TEST(Regex, SharedAcrossThreads) {
  const Regex re(R"((\w+)@(\w+)\.com)");
  std::string text;
  for (int i = 0; i < 2000; ++i) text += "user" + std::to_string(i) + "@host.com, ";
  auto count = [&] {
    size_t n = 0;
    re.finditer(text, [&](const core::Match& m) {
      n += m.group(2) == "host";
      return true;
    });
    return n;
  };
  std::vector<size_t> results(8);
  std::vector<std::thread> threads;
  // `k` is captured by value because the loop goes on changing it. Each thread writes its own
  // element of `results`, so no lock is needed, and the elements are read only after the joins.
  for (size_t k = 0; k < results.size(); ++k)
    threads.emplace_back([&, k] { results[k] = count(); });
  for (auto& th : threads) th.join();
  for (size_t n : results) EXPECT_EQ(n, 2000u);
}

TEST(Regex, MovedPatternKeepsWorking) {
  Regex a("b+");
  Regex b(std::move(a));
  // Only the new object is used after the move; the old one is not asked anything.
  EXPECT_EQ(b.search("abbbc").group(), "bbb");
  EXPECT_EQ(b.pattern(), "b+");
}

TEST(Regex, ErrorsAreRaisedNeverNoMatch) {
  EXPECT_THROW(Regex("a(b"), RegexError);
  EXPECT_THROW(Regex("\xFF"), RegexError);
  // The nested repeats can share out 40 x's in a vast number of ways and none is followed by y or
  // z. The search has to give up, and it must say so by throwing, since an empty match would read
  // as "not found".
  Regex slow(R"((x+x+)+[yz])");
  EXPECT_THROW(slow.search(std::string(40, 'x')), RegexError);
  Regex any(".");
  EXPECT_THROW(any.search("ok \xC3"), RegexError);      // not UTF-8
  // The second argument is the byte where the search starts, and 1 lies between the two bytes of
  // one character.
  EXPECT_THROW(any.search("\xC3\xA9", 1), RegexError);  // inside a sequence
  // A buffer refilled in place is checked again, however it was seen before.
  std::string buf = "valid text";
  EXPECT_TRUE(any.search(buf));
  // Address and length stay the same, so a check remembered by those two would let the broken text
  // pass.
  buf[0] = '\xC3';
  EXPECT_THROW(any.search(buf), RegexError);
  EXPECT_THROW(Regex("(a)").search("a").expand(R"(\2)"), RegexError);
}

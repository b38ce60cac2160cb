/*
 * Compares two line sequences and renders the differences as a unified diff, a similarity ratio or
 * a ranked list of near matches. Matcher numbers the lines, finds the longest common run, then
 * repeats on what lies left and right of it. The resulting blocks become opcodes, which
 * grouped_opcodes cuts into hunks and unified_diff prints. The ratio uses only the total matched
 * length, and close matching applies it to strings split into code points. All ranges are
 * half-open and zero-based until a hunk header is formatted.
 */
#include "core/difflib.h"

#include "core/text.h"

#include <algorithm>
#include <string>
#include <tuple>
#include <unordered_map>

namespace core::difflib {

namespace {

// The run a[i, i + k) equals b[j, j + k). A k of 0 means no match, or marks the end of the block
// list.
struct Block {
  size_t i, j, k;
};

// Lines become small integers once, so matching compares numbers.
class Matcher {
 public:
  Matcher(const std::vector<std::string_view>& a, const std::vector<std::string_view>& b) {
    std::unordered_map<std::string_view, int> ids;
    auto id_of = [&ids](std::string_view s) {
      auto [it, fresh] = ids.emplace(s, static_cast<int>(ids.size()));
      return it->second;
    };
    a_.reserve(a.size());
    b_.reserve(b.size());
    for (std::string_view s : b) b_.push_back(id_of(s));
    for (std::string_view s : a) a_.push_back(id_of(s));
    // Ids that occur only in a get an empty list, so longest_match can index b2j_ with any id.
    b2j_.resize(ids.size());
    // Positions are appended in ascending order, which the early break in longest_match depends
    // on.
    for (size_t j = 0; j < b_.size(); ++j) b2j_[b_[j]].push_back(j);
    // The automatic junk rule: in a b of 200 lines or more, a line that occurs in more
    // than 1% (plus one) of it is popular and never starts a match.
    if (b_.size() >= 200) {
      // For 250 lines ntest is 3, so a line occurring four times loses its positions.
      const size_t ntest = b_.size() / 100 + 1;
      for (auto& idx : b2j_)
        if (idx.size() > ntest) idx.clear();
    }
    // The extra slot 0 stays zero, so a match at b[0] reads a previous length of 0 without a
    // special case.
    j2len_.assign(b_.size() + 1, 0);
    newj2len_.assign(b_.size() + 1, 0);
  }

  // Gaps between consecutive blocks become 'r', 'd' or 'i', and the blocks themselves 'e'. The
  // closing zero-length block flushes whatever follows the last match. For a = x,y,z and b = x,q,z
  // this gives e, r, e.
  std::vector<Opcode> opcodes() {
    std::vector<Block> blocks = matching_blocks();
    std::vector<Opcode> out;
    size_t i = 0, j = 0;
    for (const Block& m : blocks) {
      char tag = 0;
      if (i < m.i && j < m.j)
        tag = 'r';
      else if (i < m.i)
        tag = 'd';
      else if (j < m.j)
        tag = 'i';
      if (tag) out.push_back({tag, i, m.i, j, m.j});
      i = m.i + m.k;
      j = m.j + m.k;
      if (m.k) out.push_back({'e', m.i, i, m.j, j});
    }
    return out;
  }

 size_t matches() {
    size_t total = 0;
    for (const Block& m : matching_blocks()) total += m.k;
    return total;
  }

 private:
  // Finds the longest common run within the two ranges. Only a strictly longer run replaces the
  // best, so ties keep the earliest found. The length table must be all zero on entry and is left
  // so on return.
  Block longest_match(size_t alo, size_t ahi, size_t blo, size_t bhi) {
    size_t besti = alo, bestj = blo, bestsize = 0;
    // j2len_[j + 1] holds the length of the match ending at a[i - 1], b[j] (the host's
    // j2len dict); only the entries listed in `touched_` are non-zero.
    touched_.clear();
    for (size_t i = alo; i < ahi; ++i) {
      newtouched_.clear();
      for (size_t j : b2j_[a_[i]]) {
        if (j < blo) continue;
        if (j >= bhi) break;
        // Slot j describes the run ending at b[j - 1] in the previous row. New lengths go to a
        // separate array, otherwise a = x against b = x,x would chain within one row and report 2.
        const size_t k = j2len_[j] + 1;
        newj2len_[j + 1] = k;
        newtouched_.push_back(j + 1);
        if (k > bestsize) {
          besti = i - k + 1;
          bestj = j - k + 1;
          bestsize = k;
        }
      }
      // Old entries are cleared before the new ones are copied, because a slot can be in both
      // lists.
      for (size_t t : touched_) j2len_[t] = 0;
      for (size_t t : newtouched_) {
        j2len_[t] = newj2len_[t];
        newj2len_[t] = 0;
      }
      touched_.swap(newtouched_);
    }
    for (size_t t : touched_) j2len_[t] = 0;
    // Popular lines extend a match at both ends (there is no junk function).
    while (besti > alo && bestj > blo && a_[besti - 1] == b_[bestj - 1]) {
      --besti;
      --bestj;
      ++bestsize;
    }
    // This also runs with bestsize 0, so ranges that open with equal popular lines still match
    // from alo and blo.
    while (besti + bestsize < ahi && bestj + bestsize < bhi &&
           a_[besti + bestsize] == b_[bestj + bestsize])
      ++bestsize;
    return {besti, bestj, bestsize};
  }

  // An explicit stack replaces recursion, so depth is not bound by the call stack. Blocks come off
  // it out of order, hence the sort before merging.
  std::vector<Block> matching_blocks() {
    std::vector<Block> found;
    std::vector<std::tuple<size_t, size_t, size_t, size_t>> queue{{0, a_.size(), 0, b_.size()}};
    while (!queue.empty()) {
      auto [alo, ahi, blo, bhi] = queue.back();
      queue.pop_back();
      Block x = longest_match(alo, ahi, blo, bhi);
      if (!x.k) continue;
      found.push_back(x);
      if (alo < x.i && blo < x.j) queue.emplace_back(alo, x.i, blo, x.j);
      if (x.i + x.k < ahi && x.j + x.k < bhi) queue.emplace_back(x.i + x.k, ahi, x.j + x.k, bhi);
    }
    std::sort(found.begin(), found.end(), [](const Block& l, const Block& r) {
      return std::tie(l.i, l.j, l.k) < std::tie(r.i, r.j, r.k);
    });
    std::vector<Block> out;
    size_t i1 = 0, j1 = 0, k1 = 0;
    for (const Block& b : found) {
      // Touching blocks are joined, so {0,0,2} and {2,2,3} become {0,0,5} and opcodes never emits
      // two 'e' entries in a row.
      if (i1 + k1 == b.i && j1 + k1 == b.j) {
        k1 += b.k;
      } else {
        if (k1) out.push_back({i1, j1, k1});
        i1 = b.i;
        j1 = b.j;
        k1 = b.k;
      }
    }
    if (k1) out.push_back({i1, j1, k1});
    out.push_back({a_.size(), b_.size(), 0});
    return out;
  }

  std::vector<int> a_, b_;
  std::vector<std::vector<size_t>> b2j_;
  std::vector<size_t> j2len_, newj2len_, touched_, newtouched_;
};

// Turns a half-open range into hunk header form: 4 to 7 gives "5,3", 4 to 5 gives "5", and the
// empty 4 to 4 gives "4,0", naming the line before it.
std::string format_range(size_t start, size_t stop) {
  size_t beginning = start + 1;
  const size_t length = stop - start;
  if (length == 1) return std::to_string(beginning);
  if (!length) --beginning;
  return std::to_string(beginning) + "," + std::to_string(length);
}

}  // namespace

std::vector<std::vector<Opcode>> grouped_opcodes(const std::vector<std::string_view>& a,
                                                 const std::vector<std::string_view>& b, size_t n) {
  std::vector<Opcode> codes = Matcher(a, b).opcodes();
  // Two empty inputs get a placeholder, which the final check drops again, so it never indexes a
  // line.
  if (codes.empty()) codes.push_back({'e', 0, 1, 0, 1});
  if (codes.front().tag == 'e') {
    Opcode& c = codes.front();
    // The comparison with n keeps the unsigned subtraction from wrapping when the run ends before
    // line n.
    c.i1 = std::max(c.i1, c.i2 >= n ? c.i2 - n : 0);
    c.j1 = std::max(c.j1, c.j2 >= n ? c.j2 - n : 0);
  }
  if (codes.back().tag == 'e') {
    Opcode& c = codes.back();
    c.i2 = std::min(c.i2, c.i1 + n);
    c.j2 = std::min(c.j2, c.j1 + n);
  }
  const size_t nn = n + n;
  std::vector<std::vector<Opcode>> groups;
  std::vector<Opcode> group;
  for (Opcode c : codes) {
    if (c.tag == 'e' && c.i2 - c.i1 > nn) {
      group.push_back({'e', c.i1, std::min(c.i2, c.i1 + n), c.j1, std::min(c.j2, c.j1 + n)});
      groups.push_back(std::move(group));
      group.clear();
      c.i1 = std::max(c.i1, c.i2 - n);
      c.j1 = std::max(c.j1, c.j2 - n);
    }
    group.push_back(c);
  }
  // A group holding only context has no change to show, so identical inputs yield no groups.
  if (!group.empty() && !(group.size() == 1 && group.front().tag == 'e'))
    groups.push_back(std::move(group));
  return groups;
}

std::vector<std::string> unified_diff(const std::vector<std::string_view>& a,
                                      const std::vector<std::string_view>& b,
                                      std::string_view fromfile, std::string_view tofile,
                                      std::string_view fromfiledate, std::string_view tofiledate,
                                      size_t n, std::string_view lineterm) {
  std::vector<std::string> out;
  bool started = false;
  auto line = [&out](char prefix, std::string_view text) {
    std::string s;
    s.reserve(text.size() + 1);
    s += prefix;
    s.append(text);
    out.push_back(std::move(s));
  };
  for (const std::vector<Opcode>& group : grouped_opcodes(a, b, n)) {
    // The file header waits for the first group, so equal inputs produce an empty result.
    if (!started) {
      started = true;
      std::string from = "--- " + std::string(fromfile), to = "+++ " + std::string(tofile);
      if (!fromfiledate.empty()) from += "\t" + std::string(fromfiledate);
      if (!tofiledate.empty()) to += "\t" + std::string(tofiledate);
      out.push_back(from + std::string(lineterm));
      out.push_back(to + std::string(lineterm));
    }
    const Opcode &first = group.front(), &last = group.back();
    out.push_back("@@ -" + format_range(first.i1, last.i2) + " +" +
                  format_range(first.j1, last.j2) + " @@" + std::string(lineterm));
    for (const Opcode& c : group) {
      if (c.tag == 'e') {
        for (size_t i = c.i1; i < c.i2; ++i) line(' ', a[i]);
        continue;
      }
      // A replacement passes both tests, printing its removed lines before the added ones.
      if (c.tag == 'r' || c.tag == 'd')
        for (size_t i = c.i1; i < c.i2; ++i) line('-', a[i]);
      if (c.tag == 'r' || c.tag == 'i')
        for (size_t j = c.j1; j < c.j2; ++j) line('+', b[j]);
    }
  }
  return out;
}

// Twice the matched count over the combined length: abcd against bcde matches 3 of 8 elements,
// giving 0.75. Two empty inputs count as equal.
double ratio(const std::vector<std::string_view>& a, const std::vector<std::string_view>& b) {
  const size_t total = a.size() + b.size();
  if (!total) return 1.0;
  return 2.0 * static_cast<double>(Matcher(a, b).matches()) / static_cast<double>(total);
}

namespace {

// The pieces are views into s, so its storage must outlive them.
std::vector<std::string_view> code_points(std::string_view s) {
  std::vector<std::string_view> out;
  size_t pos = 0;
  while (pos < s.size()) {
    size_t start = pos;
    core::text::next_cp(s, pos);
    out.push_back(s.substr(start, pos - start));
  }
  return out;
}

}  // namespace

std::vector<std::string> get_close_matches(std::string_view word,
                                           const std::vector<std::string_view>& possibilities,
                                           size_t n, double cutoff) {
  std::vector<std::pair<double, std::string_view>> scored;
  if (!n) return {};
  const std::vector<std::string_view> b = code_points(word);
  for (std::string_view x : possibilities) {
    // The quick ratios only bound this one from above, so the outcome is the same.
    double r = ratio(code_points(x), b);
    if (r >= cutoff) scored.emplace_back(r, x);
  }
  // Descending by score, and equal scores put the greater string first.
  std::sort(scored.begin(), scored.end(), [](const auto& l, const auto& r) { return l > r; });
  std::vector<std::string> out;
  for (size_t i = 0; i < scored.size() && i < n; ++i) out.emplace_back(scored[i].second);
  return out;
}

}  // namespace core::difflib

#include "core/regex.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

namespace core {

struct Regex::Impl {
  std::string pattern;
  unsigned flags = 0;
  pcre2_code* code = nullptr;
  size_t groups = 0;
  ~Impl() { pcre2_code_free(code); }
  static Match make(const Regex& re, std::string_view s, pcre2_match_data* md) {
    Match m;
    m.regex_ = &re;
    m.subject_ = s;
    PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md);
    size_t n = re.impl_->groups + 1;
    m.spans_.resize(2 * n);
    for (size_t i = 0; i < 2 * n; ++i)
      m.spans_[i] = ov[i] == PCRE2_UNSET ? -1 : static_cast<long>(ov[i]);
    return m;
  }
};

Regex::Regex(std::string_view pattern, unsigned flags) : impl_(std::make_unique<Impl>()) {
  impl_->pattern = std::string(pattern);
  impl_->flags = flags;
  uint32_t opts = PCRE2_UTF | PCRE2_UCP | PCRE2_ALT_CIRCUMFLEX;
  if (flags & re::IGNORECASE) opts |= PCRE2_CASELESS;
  if (flags & re::MULTILINE) opts |= PCRE2_MULTILINE;
  if (flags & re::DOTALL) opts |= PCRE2_DOTALL;
  if (flags & re::VERBOSE) opts |= PCRE2_EXTENDED;
  pcre2_compile_context* cc = pcre2_compile_context_create(nullptr);
  pcre2_set_newline(cc, PCRE2_NEWLINE_LF);
  int err = 0;
  PCRE2_SIZE off = 0;
  impl_->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), opts,
                              &err, &off, cc);
  pcre2_compile_context_free(cc);
  if (!impl_->code) {
    PCRE2_UCHAR buf[256];
    pcre2_get_error_message(err, buf, sizeof buf);
    throw RegexError(reinterpret_cast<char*>(buf));
  }
  uint32_t n = 0;
  pcre2_pattern_info(impl_->code, PCRE2_INFO_CAPTURECOUNT, &n);
  impl_->groups = n;
}

Regex::~Regex() = default;
Regex::Regex(Regex&&) noexcept = default;
Regex& Regex::operator=(Regex&&) noexcept = default;

const std::string& Regex::pattern() const { return impl_->pattern; }
unsigned Regex::flags() const { return impl_->flags; }
size_t Regex::group_count() const { return impl_->groups; }
long Regex::group_index(std::string_view name) const {
  std::string n(name);
  int r = pcre2_substring_number_from_name(impl_->code, reinterpret_cast<PCRE2_SPTR>(n.c_str()));
  return r < 0 ? -1 : r;
}

static Match run(const Regex& re, pcre2_code* code, std::string_view s, size_t pos, size_t endpos,
                 uint32_t opts);

Match Regex::search(std::string_view s, size_t pos, size_t endpos) const {
  return run(*this, impl_->code, s, pos, endpos, 0);
}
Match Regex::match(std::string_view s, size_t pos, size_t endpos) const {
  return run(*this, impl_->code, s, pos, endpos, PCRE2_ANCHORED);
}
Match Regex::fullmatch(std::string_view s, size_t pos, size_t endpos) const {
  return run(*this, impl_->code, s, pos, endpos, PCRE2_ANCHORED | PCRE2_ENDANCHORED);
}

void Regex::finditer(std::string_view s, const std::function<bool(const Match&)>& each, size_t pos,
                     size_t endpos) const {
  if (endpos > s.size()) endpos = s.size();
  uint32_t opts = 0;
  while (pos <= endpos) {
    Match m = run(*this, impl_->code, s, pos, endpos, opts);
    if (!m) break;
    if (!each(m)) break;
    opts = m.end() == m.start() ? PCRE2_NOTEMPTY_ATSTART : 0;
    pos = m.end();
  }
}

std::vector<Match> Regex::findall_matches(std::string_view s) const {
  std::vector<Match> out;
  finditer(s, [&](const Match& m) {
    out.push_back(m);
    return true;
  });
  return out;
}

std::string Regex::sub(std::string_view repl_template, std::string_view s, size_t count) const {
  return sub([&](const Match& m) { return m.expand(repl_template); }, s, count);
}

std::string Regex::sub(const std::function<std::string(const Match&)>& repl, std::string_view s,
                       size_t count) const {
  std::string out;
  size_t last = 0, n = 0;
  finditer(s, [&](const Match& m) {
    out.append(s.substr(last, m.start() - last));
    out += repl(m);
    last = m.end();
    return count == 0 || ++n < count;
  });
  out.append(s.substr(last));
  return out;
}

std::vector<std::string> Regex::split(std::string_view s, size_t maxsplit,
                                      std::vector<bool>* unset) const {
  std::vector<std::string> out;
  size_t last = 0, n = 0;
  finditer(s, [&](const Match& m) {
    out.emplace_back(s.substr(last, m.start() - last));
    if (unset) unset->push_back(false);
    for (size_t g = 1; g <= m.group_count(); ++g) {
      out.emplace_back(m.group(g));
      if (unset) unset->push_back(!m.matched(g));
    }
    last = m.end();
    return maxsplit == 0 || ++n < maxsplit;
  });
  out.emplace_back(s.substr(last));
  if (unset) unset->push_back(false);
  return out;
}

static Match run(const Regex& re, pcre2_code* code, std::string_view s, size_t pos, size_t endpos,
                 uint32_t opts) {
  if (endpos > s.size()) endpos = s.size();
  if (pos > endpos) return {};
  pcre2_match_data* md = pcre2_match_data_create_from_pattern(code, nullptr);
  int rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(s.data()), endpos, pos, opts, md,
                       nullptr);
  if (rc == PCRE2_ERROR_NOMATCH) {
    pcre2_match_data_free(md);
    return {};
  }
  if (rc < 0) {
    pcre2_match_data_free(md);
    PCRE2_UCHAR buf[256];
    pcre2_get_error_message(rc, buf, sizeof buf);
    throw RegexError(reinterpret_cast<char*>(buf));
  }
  Match m = Regex::Impl::make(re, s, md);
  pcre2_match_data_free(md);
  return m;
}

bool Match::matched(size_t i) const { return 2 * i < spans_.size() && spans_[2 * i] >= 0; }
std::string_view Match::group(size_t i) const {
  if (!matched(i)) return {};
  return subject_.substr(spans_[2 * i], spans_[2 * i + 1] - spans_[2 * i]);
}
std::string_view Match::group(std::string_view name) const {
  long i = regex_ ? regex_->group_index(name) : -1;
  return i < 0 ? std::string_view{} : group(static_cast<size_t>(i));
}
long Match::start(size_t i) const { return matched(i) ? spans_[2 * i] : -1; }
long Match::end(size_t i) const { return matched(i) ? spans_[2 * i + 1] : -1; }
size_t Match::group_count() const { return spans_.empty() ? 0 : spans_.size() / 2 - 1; }

std::string Match::expand(std::string_view t) const {
  std::string out;
  for (size_t i = 0; i < t.size(); ++i) {
    if (t[i] == '\\' && i + 1 < t.size() && t[i + 1] >= '0' && t[i + 1] <= '9') {
      out += group(t[i + 1] - '0');
      ++i;
    } else {
      out += t[i];
    }
  }
  return out;
}

std::string regex_escape(std::string_view s) {
  static constexpr std::string_view special = "()[]{}?*+-|^$\\.&~# \t\n\r\v\f";
  std::string out;
  for (char c : s) {
    if (special.find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

}  // namespace core

#include "core/shlex.h"

namespace core::shlex {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool is_quote(char c) { return c == '\'' || c == '"'; }

}  // namespace

SplitResult split(std::string_view s) {
  SplitResult result;
  // States as the host's lexer names them: ' ' between words, 'a' in a word, a quote
  // character inside that quote, '\\' right after an escape.
  char state = ' ';
  char escaped_from = 0;
  bool quoted = false;
  std::string token;
  auto emit = [&] {
    result.words.push_back(std::move(token));
    token.clear();
    quoted = false;
  };
  for (char c : s) {
    switch (state) {
      case ' ':
      case 'a':
        if (is_blank(c)) {
          if (state == 'a') emit();
          state = ' ';
        } else if (is_quote(c)) {
          state = c;
          quoted = true;
        } else if (c == '\\') {
          escaped_from = 'a';
          state = '\\';
        } else {
          token += c;
          state = 'a';
        }
        break;
      case '\\':
        // Inside double quotes a backslash before anything but `"` or `\` stays.
        if (escaped_from == '"' && c != '"' && c != '\\') token += '\\';
        token += c;
        state = escaped_from;
        break;
      default:  // inside a quote
        if (c == state) {
          state = 'a';
        } else if (state == '"' && c == '\\') {
          escaped_from = '"';
          state = '\\';
        } else {
          token += c;
        }
        break;
    }
  }
  if (state == '\\') {
    result.error = "No escaped character";
  } else if (is_quote(state)) {
    result.error = "No closing quotation";
  } else if (state == 'a' || quoted) {
    emit();
  }
  if (!result.error.empty()) result.words.clear();
  return result;
}

}  // namespace core::shlex

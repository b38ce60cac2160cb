#pragma once
// How an operation of the cache cipher failed; the module raises the matching host error.
#include <string>

namespace cipher {

enum class ErrorKind {
  None,
  Value,    // ValueError: the integrity check, a malformed key setting
  OS,       // OSError with `os_errno` and `filename`: the key file
  Unicode,  // the bytes are not UTF-8 (`offset` of the first bad byte)
  Json,     // the text is not JSON
};

struct Error {
  ErrorKind kind = ErrorKind::None;
  std::string message;
  int os_errno = 0;
  std::string filename;
  size_t offset = 0;

  explicit operator bool() const { return kind != ErrorKind::None; }
};

}  // namespace cipher

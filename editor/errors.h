#pragma once
// The failures the editor lets through to its caller, as the host's exceptions would be:
// an operating-system error of a read or a write, a file that is not valid UTF-8, and a
// text that UTF-8 cannot encode (a lone surrogate). The module file raises the host's own
// OSError, UnicodeDecodeError and UnicodeEncodeError from them.
#include <stdexcept>
#include <string>

#include "core/fs.h"

namespace editor {

class OsError : public std::runtime_error {
 public:
  OsError(int err, std::string path)
      : std::runtime_error(core::fs::os_error_text(err, path)), err(err), path(std::move(path)) {}
  int err;
  std::string path;
};

// `bytes` are the undecodable bytes as read; the host's decoder words the message.
class DecodeError : public std::runtime_error {
 public:
  explicit DecodeError(std::string bytes)
      : std::runtime_error("'utf-8' codec can't decode the file"), bytes(std::move(bytes)) {}
  std::string bytes;
};

// `text` holds a lone surrogate in its three-byte form; the host's encoder words it.
class EncodeError : public std::runtime_error {
 public:
  explicit EncodeError(std::string text)
      : std::runtime_error("'utf-8' codec can't encode a surrogate"), text(std::move(text)) {}
  std::string text;
};

}  // namespace editor

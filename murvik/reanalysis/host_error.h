#pragma once
// Failures of the re-analysis as the host names them: the type name and the text of the
// exception the host would see, for the diagnostics and for the module's raise.
#include <exception>
#include <stdexcept>
#include <string>

namespace murvik {

// A failed system call on a path: the host's OSError (its subclass by errno).
class OsError : public std::runtime_error {
 public:
  OsError(int err, std::string path);
  int err() const noexcept { return err_; }
  const std::string& path() const noexcept { return path_; }

 private:
  int err_;
  std::string path_;
};

struct HostErrorText {
  std::string type;     // "KeyError", "FileNotFoundError", ...
  std::string message;  // str() of the exception: a KeyError's key in quotes
};

// Of the exception in flight (call inside a catch block) or of `e`.
HostErrorText describe_error(std::exception_ptr e);

}  // namespace murvik

#pragma once
// The two failures the IR primitives document: a missing key and a value of the wrong
// type. The module file raises them as the host's KeyError and TypeError.
#include <stdexcept>
#include <string>

namespace selvane {

// `where` names the record that lacks the key ("file record 12"), for messages to a user;
// empty when the artifact itself lacks it. The host's KeyError carries the key alone.
class KeyError : public std::runtime_error {
 public:
  explicit KeyError(std::string key, std::string where = {})
      : std::runtime_error(key), key_(std::move(key)), where_(std::move(where)) {}
  const std::string& key() const noexcept { return key_; }
  const std::string& where() const noexcept { return where_; }

 private:
  std::string key_;
  std::string where_;
};

class TypeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace selvane

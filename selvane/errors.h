#pragma once
// The two failures the IR primitives document: a missing key and a value of the wrong
// type. The module file raises them as the host's KeyError and TypeError.
#include <stdexcept>
#include <string>

namespace selvane {

class KeyError : public std::runtime_error {
 public:
  explicit KeyError(std::string key) : std::runtime_error(key), key_(std::move(key)) {}
  const std::string& key() const noexcept { return key_; }

 private:
  std::string key_;
};

class TypeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace selvane

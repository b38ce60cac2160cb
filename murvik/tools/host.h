#pragma once
// What the tools meet outside the native code: the session a call runs for, the outside
// `memory`, `tracer` and `toon` modules, and the answers of those that pass on unchanged.
// The module file implements these over host objects; a native chat session implements
// ToolSession itself.
//
// Failures: an implementation turns an ordinary error of the host into HostError (its
// type name and text, as the model reads them) and an interrupt or exit request into
// HostInterrupt, which the dispatcher never swallows.
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/value.h"

namespace murvik::tools {

using core::Value;

// An answer of an outside module or of the session, held as the host object it is.
class HostObject {
 public:
  virtual ~HostObject() = default;
  // The object as a Value when it has a JSON form (no sets, paths, other objects, cycles).
  virtual std::optional<Value> json_form() const = 0;
  // str() of the object.
  virtual std::string text_form() const = 0;
  // A map that holds the key "error".
  virtual bool is_error_map() const = 0;
};

// A tool result: a native Value, or a host object passed on as it is.
struct ToolResult {
  Value value;
  std::shared_ptr<const HostObject> host;

  ToolResult() = default;
  ToolResult(Value v) : value(std::move(v)) {}
  explicit ToolResult(std::shared_ptr<const HostObject> h) : host(std::move(h)) {}
  bool is_error_map() const {
    return host ? host->is_error_map() : value.is_dict() && value.as_dict().contains("error");
  }
};

// An ordinary failure as the host names it.
class HostError : public std::runtime_error {
 public:
  HostError(std::string type, std::string message)
      : std::runtime_error(message), type_(std::move(type)) {}
  const std::string& type() const noexcept { return type_; }

 private:
  std::string type_;
};

// An interrupt or exit request of the host, carried through native frames unchanged.
struct HostInterrupt {
  std::exception_ptr original;
};

// The part of a chat session the tools read and write. Reads have the defaults a session
// without the field gives; writes replace a field in one step.
class ToolSession {
 public:
  virtual ~ToolSession() = default;
  virtual Value edit_config() = 0;  // None when absent
  virtual Value exec_config() = 0;
  virtual bool on_fly_shell() = 0;
  virtual Value model_id() = 0;        // None when absent
  virtual int64_t identity() = 0;      // stable while the session lives
  virtual int64_t progress() = 0;      // 0 when absent
  virtual void set_progress(int64_t value) = 0;
  virtual void set_pending_selection(Value ids) = 0;
  virtual void set_plan(Value steps) = 0;
  virtual void add_source_lines_read(int64_t n) = 0;
  // Adds 1 to the activity counter and returns it.
  virtual int64_t next_activity_seq() = 0;
  // Appends to live_activity and keeps its last `keep` entries in the same list.
  virtual void append_activity(Value event, size_t keep) = 0;
  virtual void record_narration(std::string_view text) = 0;
  virtual ToolResult escalate(std::string_view reason) = 0;
};

// The outside modules, called positionally as they document.
class OutsideModules {
 public:
  virtual ~OutsideModules() = default;
  virtual ToolResult memory_remember(std::string_view root, const Value& name,
                                     const Value& description, const Value& body,
                                     const Value& type) = 0;
  virtual ToolResult memory_recall(std::string_view root, const Value& name) = 0;
  virtual ToolResult memory_forget(std::string_view root, const Value& name) = 0;
  // tracer.load_execution_ir(root): nullopt for none.
  virtual std::optional<Value> load_execution_ir(std::string_view root) = 0;
  // toon.encode(result); nullopt when it fails for any ordinary reason.
  virtual std::optional<std::string> toon_encode(const ToolResult& result) = 0;
};

}  // namespace murvik::tools

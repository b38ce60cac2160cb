/*
 * Maps a C++ exception to a host type name and message by rethrowing it and letting the first
 * matching handler answer.
 */
#include "murvik/reanalysis/host_error.h"

#include <new>

#include "core/fs.h"
#include "core/text.h"
#include "selvane/errors.h"
#include "strelka2/resolve/record_access.h"

namespace murvik {

// The base is built first, so the message reads `path` before it is moved into path_.
OsError::OsError(int err, std::string path)
    : std::runtime_error(core::fs::os_error_text(err, path)), err_(err), path_(std::move(path)) {}

// Specific handlers must stay above std::exception: OsError is a runtime_error and would otherwise
// be named RuntimeError. `e` must not be null.
HostErrorText describe_error(std::exception_ptr e) {
  try {
    std::rethrow_exception(e);
  } catch (const OsError& x) {
    return {core::fs::os_error_type(x.err()), x.what()};
  } catch (const strelka2::RecordError& x) {
    if (x.kind() == strelka2::RecordError::Kind::missing_key)
      return {"KeyError", core::text::repr(x.key())};
    return {"TypeError", x.what()};
  } catch (const selvane::KeyError& x) {
    return {"KeyError", core::text::repr(x.key())};
  } catch (const selvane::TypeError& x) {
    return {"TypeError", x.what()};
  } catch (const std::invalid_argument& x) {
    return {"ValueError", x.what()};
  } catch (const std::bad_alloc&) {
    return {"MemoryError", ""};
  } catch (const std::exception& x) {
    return {"RuntimeError", x.what()};
  } catch (...) {
    return {"RuntimeError", "unknown failure"};
  }
}

}  // namespace murvik

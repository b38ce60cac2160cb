#include "murvik/chat/companions_py.h"

#include <string>

#include "core/pyconv.h"
#include "murvik/chat/compaction.h"
#include "murvik/chat/recheck.h"

namespace py = pybind11;

namespace murvik {

void bind_companions(py::module_& m) {
  m.attr("COMPACT_HIGH_TOKENS") = COMPACT_HIGH_TOKENS;
  m.attr("COMPACT_LOW_TOKENS") = COMPACT_LOW_TOKENS;
  m.attr("COMPACT_KEEP_RECENT") = COMPACT_KEEP_RECENT;
  m.attr("_STUB_MARK") = py::str(STUB_MARK.data(), STUB_MARK.size());
  py::tuple fields(std::size(KEY_ARG_FIELDS));
  for (size_t i = 0; i < std::size(KEY_ARG_FIELDS); ++i)
    fields[i] = py::str(KEY_ARG_FIELDS[i].data(), KEY_ARG_FIELDS[i].size());
  m.attr("_KEY_ARG_FIELDS") = fields;
  m.attr("COMMIT_RECHECK_CAP") = COMMIT_RECHECK_CAP;
  // A host value without a JSON form counts by its str(), as the stub text shows it.
  m.def("_key_arg", [](py::handle tool_input) {
    return key_arg(core::from_python_default_str(tool_input));
  }, py::arg("tool_input"));
}

}  // namespace murvik

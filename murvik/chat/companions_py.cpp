/*
 * Copies COMMIT_RECHECK_CAP into the Python module as a plain attribute at binding time.
 */
#include "murvik/chat/companions_py.h"

#include "murvik/chat/recheck.h"

namespace py = pybind11;

namespace murvik {

void bind_companions(py::module_& m) { m.attr("COMMIT_RECHECK_CAP") = COMMIT_RECHECK_CAP; }

}  // namespace murvik

#pragma once
// The host's repr() and str() of a Value, for texts the model reads that quote a value as
// the host would print it (a list of names as "['a', 'b']"). Any depth is written without
// recursion; a container met again inside itself prints as the host's "[...]", "{...}".
#include <string>

#include "core/value.h"

namespace core {

std::string py_repr(const Value& value);
// A text is its own str(); everything else is its repr().
std::string py_str(const Value& value);

}  // namespace core

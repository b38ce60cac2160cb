#pragma once
// The host's str() of a record value, for texts that records usually hold but may not:
// a text as it is, None as "None", numbers and containers as the host prints them.
#include <string>

#include "core/value.h"

namespace selvane {

void value_text_to(std::string& out, const core::Value& v);
std::string value_text(const core::Value& v);

}  // namespace selvane

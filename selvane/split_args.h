#pragma once
// Splitting a call's argument text at its top-level commas, without a parse.
#include <string>
#include <string_view>
#include <vector>

namespace selvane {

// One stripped piece per argument: commas inside (), [], {} or a quoted literal do not
// separate; an empty piece between two commas is kept, a trailing one is not.
std::vector<std::string> split_top_level_args(std::string_view arg_text);

}  // namespace selvane

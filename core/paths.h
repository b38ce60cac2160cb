#pragma once
// pathlib's pure-path rules (POSIX flavour) over texts.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace core::paths {

// str(Path(p)): duplicate and trailing slashes and "." components go; ".." and a leading
// "//" (exactly two) stay; "" gives ".". Never made absolute.
std::string normalize(std::string_view p);
// Path(p).parts
std::vector<std::string> parts(std::string_view p);
std::string name(std::string_view p);    // Path(p).name
std::string suffix(std::string_view p);  // Path(p).suffix: from the last dot; "" when none
std::string stem(std::string_view p);    // Path(p).stem
std::string parent(std::string_view p);  // str(Path(p).parent)
// str(Path(p).with_suffix(s)); nullopt where the host raises ValueError (an empty name, an
// invalid suffix such as "x" or ".", a "/" in the new name).
std::optional<std::string> with_suffix(std::string_view p, std::string_view s);
// str(Path(a) / b)
std::string join(std::string_view a, std::string_view b);
// Path(p).relative_to(root).as_posix(); nullopt where the host raises ValueError.
std::optional<std::string> relative_to(std::string_view p, std::string_view root);
bool is_absolute(std::string_view p);

// posixpath.normpath: "." and ".." folded lexically (a ".." that would climb above the
// start of a relative path stays), one leading "//" kept; "" gives ".".
std::string normpath(std::string_view path);
// posixpath.join(a, b): an absolute b replaces a; "" for b leaves a trailing "/".
std::string posix_join(std::string_view a, std::string_view b);
// Comparison of PurePosixPath objects (component-wise: "a/z.html" sorts before "a.html").
bool parts_less(std::string_view a, std::string_view b);
void sort_by_parts(std::vector<std::string>& paths);

}  // namespace core::paths

#pragma once
// A scratch directory for the driver's tests, removed with everything below it.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace strelka2::test {

class TempTree {
 public:
  TempTree() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "strelka2_driver_XXXXXX").string();
    root_ = ::mkdtemp(tmpl.data()) ? tmpl : std::string();
  }
  ~TempTree() {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;

  const std::string& root() const { return root_; }
  std::string path(std::string_view rel) const { return root_ + "/" + std::string(rel); }

  // Writes a file (its directories made as needed) and returns its path.
  std::string file(std::string_view rel, std::string_view text = "") const {
    const std::string p = path(rel);
    std::filesystem::create_directories(std::filesystem::path(p).parent_path());
    std::ofstream(p, std::ios::binary)
        .write(text.data(), static_cast<std::streamsize>(text.size()));
    return p;
  }
  std::string dir(std::string_view rel) const {
    const std::string p = path(rel);
    std::filesystem::create_directories(p);
    return p;
  }
  // A symbolic link at `rel` pointing at `target` (taken as written).
  std::string link(std::string_view rel, const std::string& target) const {
    const std::string p = path(rel);
    std::filesystem::create_directories(std::filesystem::path(p).parent_path());
    std::filesystem::create_symlink(target, p);
    return p;
  }

 private:
  std::string root_;
};

}  // namespace strelka2::test

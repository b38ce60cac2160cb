/*
 * Reduces a project's walked files to path, modification time and size, without reading their
 * contents. One function hashes that list into a signature; the other checks it file by file
 * against the stat keys a parse cache holds. Both resolve the root first and walk with the same
 * skipped directories, so they judge the same set of files.
 */
#include "murvik/reanalysis/signature.h"

#include <openssl/evp.h>

#include <algorithm>
#include <vector>

#include "murvik/reanalysis/live_walk.h"
#include "strelka2/driver/walk.h"

namespace murvik {

namespace {

// Two hex digits per byte, high half first, so 0x3f gives "3f"; the result is empty only when the
// digest call fails.
std::string sha1_hex(std::string_view data) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (!EVP_Digest(data.data(), data.size(), md, &len, EVP_sha1(), nullptr)) return {};
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(2 * len);
  for (unsigned i = 0; i < len; ++i) {
    hex += kHex[md[i] >> 4];
    hex += kHex[md[i] & 15];
  }
  return hex;
}

}  // namespace

std::optional<std::string> project_signature(std::string_view root_in) {
  const std::string root = core::fs::resolve_path(root_in);
  std::vector<std::string> lines;
  strelka2::FileWalk walk(root, live_scan_skip_dirs());
  while (std::optional<std::string> path = walk.next()) {
    std::optional<core::fs::StatKey> k = core::fs::stat_key(*path, nullptr);
    if (!k) return std::nullopt;
    lines.push_back(shown_path(*path, root) + ":" + std::to_string(k->mtime_ns) + ":" +
                    std::to_string(k->size));
  }
  std::sort(lines.begin(), lines.end());  // byte order is code-point order in UTF-8
  std::string joined;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i) joined += '\n';
    joined += lines[i];
  }
  std::string hex = sha1_hex(joined);
  if (hex.empty()) return std::nullopt;
  return hex;
}

bool signatures_moved(const ParseCache* cache, std::string_view root_in) {
  if (!cache) return true;
  const std::string root = core::fs::resolve_path(root_in);
  size_t seen_known = 0;  // walked keys that `sig` holds; walk keys are distinct
  strelka2::FileWalk walk(root, live_scan_skip_dirs());
  while (std::optional<std::string> path = walk.next()) {
    std::optional<core::fs::StatKey> k = core::fs::stat_key(*path, nullptr);
    if (!k || !stat_key_equals(cache->sig.find(*path), *k)) return true;
    ++seen_known;
  }
  // Every walked file matched an entry by now, so a lower count means a known file is gone: 3
  // entries and 2 walked files give true.
  return seen_known != cache->sig.size();
}

}  // namespace murvik

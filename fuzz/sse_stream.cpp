// The event-stream decoder: the first input byte seeds where the rest is cut; the events
// of the cut stream, of the stream fed whole and of the stream fed byte by byte must be
// the same.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "murvik/chat/sse.h"

namespace {

std::vector<std::string> decode(std::string_view stream, uint32_t seed, size_t max_piece) {
  std::vector<std::string> events;
  auto on_data = [&](std::string_view d) { events.emplace_back(d); };
  murvik::chat::SseDecoder decoder;
  if (max_piece == 0) decoder.feed(stream, on_data);  // whole
  while (max_piece != 0 && !stream.empty()) {
    seed = seed * 1103515245u + 12345u;
    const size_t piece = max_piece == 1 ? 1 : (seed >> 16) % (max_piece + 1);  // 0 is a cut too
    decoder.feed(stream.substr(0, piece), on_data);
    stream.remove_prefix(std::min(piece, stream.size()));
  }
  decoder.finish(on_data);
  return events;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint32_t seed = data[0];
  std::string_view stream(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::vector<std::string> whole = decode(stream, 0, 0);
  const std::vector<std::string> cut = decode(stream, seed, 1 + seed % 17);
  const std::vector<std::string> bytes = stream.size() <= 4096 ? decode(stream, 0, 1) : whole;
  if (whole != cut || whole != bytes) {
    std::fprintf(stderr, "events differ: %zu whole, %zu cut, %zu byte by byte\n", whole.size(),
                 cut.size(), bytes.size());
    std::abort();
  }
  return 0;
}

// The provider reply readers on outside bytes: a non-streamed reply must give a map whose
// content is a list of maps, or the documented APIError; a streamed reply read whole and
// read in cuts (seeded by the first byte) must give the same chunks, the same end and the
// same error.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "murvik/chat/provider.h"

namespace {

struct Outcome {
  std::vector<std::string> chunks;
  bool done = false;
  bool failed = false;
  long status = 0;
  std::string body;
  bool operator==(const Outcome&) const = default;
};

Outcome read_stream(std::string_view body, uint32_t seed, size_t max_piece) {
  Outcome out;
  auto on_chunk = [&](const core::Value& chunk) {
    if (!chunk.is_dict()) std::abort();
    out.chunks.push_back(core::json_dumps(chunk));
  };
  murvik::chat::ChatStreamReader reader(200);
  try {
    bool done = max_piece == 0 && reader.feed(body, on_chunk);  // 0: whole
    while (max_piece != 0 && !body.empty() && !done) {
      seed = seed * 1103515245u + 12345u;
      const size_t piece = (seed >> 16) % (max_piece + 1);
      done = reader.feed(body.substr(0, piece), on_chunk);
      body.remove_prefix(std::min(piece, body.size()));
    }
    out.done = done || reader.finish(on_chunk);
  } catch (const murvik::chat::APIError& e) {
    out.failed = true;
    out.status = e.status();
    out.body = e.body();
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string_view body(reinterpret_cast<const char*>(data) + 1, size - 1);
  try {
    const core::Value reply = murvik::chat::read_anthropic_reply(200, body);
    const core::Value* content = reply.is_dict() ? reply.get("content") : nullptr;
    if (!content || !content->is_list()) std::abort();
    for (const core::Value& block : content->as_list())
      if (!block.is_dict()) std::abort();
  } catch (const murvik::chat::APIError& e) {
    if (e.status() != 200 || e.body() != body) std::abort();
  }
  const Outcome whole = read_stream(body, 0, 0);
  const Outcome cut = read_stream(body, data[0], 1 + data[0] % 23);
  if (!(whole == cut)) {
    std::fprintf(stderr, "stream read differs: %zu/%zu chunks, failed %d/%d\n", whole.chunks.size(),
                 cut.chunks.size(), whole.failed, cut.failed);
    std::abort();
  }
  return 0;
}

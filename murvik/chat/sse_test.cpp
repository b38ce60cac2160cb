/*
 * Checks that SseDecoder yields the same events however the stream is cut, and that
 * ChatStreamReader turns events into JSON chunks, a done flag or an APIError. Each decoder stream
 * runs whole, at every single cut, at every pair of cuts and byte by byte. The reader cases
 * compare the chunks as dumped text, or the status and body that the exception carries.
 */
#include "murvik/chat/sse.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/json.h"
#include "murvik/chat/provider.h"

namespace murvik::chat {
namespace {

// Feeds the stream cut at the given positions, then finishes it.
std::vector<std::string> decode(std::string_view stream, const std::vector<size_t>& cuts) {
  std::vector<std::string> events;
  auto on_data = [&](std::string_view d) { events.emplace_back(d); };
  SseDecoder decoder;
  size_t at = 0;
  // Cuts must ascend and lie within the stream, because each piece runs from the previous cut to
  // this one.
  for (size_t cut : cuts) {
    decoder.feed(stream.substr(at, cut - at), on_data);
    at = cut;
  }
  decoder.feed(stream.substr(at), on_data);
  decoder.finish(on_data);
  return events;
}

TEST(SseDecoderTest, EventsAlikeWhereverTheStreamIsCut) {
  struct Case {
    std::string stream;
    std::vector<std::string> events;
  };
  const std::vector<Case> cases = {
      {"data: a\n\ndata: b\n\n", {"a", "b"}},
      {"data: a\r\n\r\ndata: b\r\n\r\n", {"a", "b"}},
      {"data: a\r\rdata: b\r\r", {"a", "b"}},
      {"data: a\r\n\rdata: b\n\r\n", {"a", "b"}},  // mixed line ends
      {"data: one\ndata:two\ndata:  three\n\n", {"one\ntwo\n three"}},
      {"data\n\ndata:\n\n", {"", ""}},  // a data field without a value still dispatches
      {": comment\nevent: x\nid: 1\nretry: 5\n\n: only a comment\n\n", {}},
      {"\xEF\xBB\xBF" "data: bom\n\n", {"bom"}},
      {"\xEF\xBB" "data: x\n\n", {}},  // half a mark is text of the first line
      {"data: \xEF\xBB\xBF" "kept\n\n", {"\xEF\xBB\xBF" "kept"}},
      {"data: last without its blank line", {"last without its blank line"}},
      {"data: a\n\ndata: b\n", {"a", "b"}},
      {"event: only\n", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stream);
    EXPECT_EQ(decode(c.stream, {}), c.events);
    for (size_t i = 0; i <= c.stream.size(); ++i) {
      EXPECT_EQ(decode(c.stream, {i}), c.events) << "cut at " << i;
      // Starting j at i also puts an empty feed in the middle, which must not lose a pending CR or
      // half a mark. ASSERT ends the test at the first mismatch rather than repeating it for a
      // quadratic number of cuts.
      for (size_t j = i; j <= c.stream.size(); ++j) ASSERT_EQ(decode(c.stream, {i, j}), c.events);
    }
    std::vector<size_t> every_byte;
    for (size_t i = 1; i < c.stream.size(); ++i) every_byte.push_back(i);
    EXPECT_EQ(decode(c.stream, every_byte), c.events);
  }
}

TEST(ChatStreamReaderTest, ChunksStopAtDoneAndErrorsCarryTheEvent) {
  std::vector<std::string> chunks;
  auto on_chunk = [&](const core::Value& v) { chunks.push_back(core::json_dumps(v)); };

  ChatStreamReader reader(200);
  EXPECT_FALSE(reader.feed("data: {\"choices\": []}\n\nda", on_chunk));
  // The field name cut after "da" is completed here. "junk" is no JSON and would raise an error if
  // the reader went on past [DONE].
  EXPECT_TRUE(reader.feed("ta: [DONE]\n\ndata: junk\n\n", on_chunk));
  EXPECT_TRUE(reader.finish(on_chunk));
  EXPECT_EQ(chunks, std::vector<std::string>{"{\"choices\": []}"});

  struct Bad {
    std::string body;
    std::string error_body;
  };
  // The first three bodies hold an event, whose data becomes the error body. The last has no data
  // field, so no event comes out of it and the body itself is expected.
  const std::vector<Bad> bad = {
      {"data: {\"error\": {\"message\": \"m\"}}\n\n", "{\"error\": {\"message\": \"m\"}}"},
      {"data: nope\n\n", "nope"},
      {"data: 3\n\n", "3"},
      {"{\"error\": \"not a stream\"}", "{\"error\": \"not a stream\"}"},
  };
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.body);
    ChatStreamReader r(201);
    try {
      r.feed(b.body, on_chunk);
      r.finish(on_chunk);
      ADD_FAILURE() << "no APIError";
    } catch (const APIError& e) {
      EXPECT_EQ(e.status(), 201);
      EXPECT_EQ(e.body(), b.error_body);
    }
  }
  // A chunk with choices is read as one, whatever else it holds.
  chunks.clear();
  ChatStreamReader r(200);
  r.feed("data: {\"choices\": [], \"error\": {}}\n\ndata: {\"error\": null}\n\n", on_chunk);
  // A null "error" is no failure, so both events count as chunks; without [DONE] the stream does
  // not count as done.
  EXPECT_FALSE(r.finish(on_chunk));
  EXPECT_EQ(chunks.size(), 2u);
}

}  // namespace
}  // namespace murvik::chat

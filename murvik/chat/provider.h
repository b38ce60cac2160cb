#pragma once
// The two model-provider wire formats, spoken over libcurl: the Anthropic Messages
// interface (one non-streamed request per call) and OpenAI-compatible Chat Completions
// streamed as server-sent events.
//
// Every call is one HTTP request on its own handle to the configured base address only:
// no redirect is followed, TLS peers are verified, and nothing is retried. A request ends
// with APIError(0, ...) when no connection is made within PROVIDER_CONNECT_SECONDS or no
// byte moves for the read time-out (TOLVAR_PROVIDER_TIMEOUT seconds, read at each
// request, PROVIDER_TIMEOUT_SECONDS when unset or not a positive number), and with
// APIError(status, ...) when its reply passes REPLY_MAX_BYTES, which is all it ever holds
// of one. The caller releases the interpreter lock around a call; `PollFn` is how the
// host's signals reach a request that waits (python_signal_poll() in provider_py.h gives
// the one that runs the host's signal handlers). API keys go into request headers only and
// never into an error text. `init_provider_transport()` sets libcurl up once per process;
// the module's load calls it, and every request calls it again (a no-op after the first).
#include <cstddef>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/value.h"
#include "murvik/chat/sse.h"

namespace murvik::chat {

inline constexpr double PROVIDER_TIMEOUT_SECONDS = 600;
inline constexpr double PROVIDER_CONNECT_SECONDS = 5;  // at most the read time-out
inline constexpr size_t REPLY_MAX_BYTES = size_t{64} << 20;

// A provider answered with an HTTP error status, or no answer came (status 0, body =
// curl's error text). A 2xx reply that cannot be read (not JSON, not a map, an error
// event in a stream) carries its status and the text it could not read.
class APIError : public std::runtime_error {
 public:
  APIError(long status, std::string body);
  long status() const { return status_; }
  const std::string& body() const { return body_; }

 private:
  long status_;
  std::string body_;
};

// Called on the requesting thread about every 100 ms while a request waits; an exception
// it throws ends the request and propagates unchanged (the host's Ctrl-C).
using PollFn = std::function<void()>;

struct Endpoint {
  std::string base_url;  // without the path below it; a trailing "/" is ignored
  std::string api_key;   // empty: no key header is sent
};

// curl_global_init, once per process (thread-safe; later calls do nothing).
void init_provider_transport();

// ANTHROPIC_BASE_URL when set and not empty, else https://api.anthropic.com.
std::string anthropic_base_url();

// The read time-out now: TOLVAR_PROVIDER_TIMEOUT as seconds (at most a million), or
// PROVIDER_TIMEOUT_SECONDS.
double provider_timeout_seconds();

// POST {base}/v1/messages (x-api-key, anthropic-version 2023-06-01, JSON body),
// non-streamed; the reply map (content blocks as plain maps, stop_reason, usage, ...) as
// read_anthropic_reply reads it.
core::Value anthropic_messages_create(const Endpoint& endpoint, const core::Value& request,
                                      const PollFn& poll);

// POST {base}/chat/completions (Authorization: Bearer), the request as given (the loop
// sets stream and stream_options); each decoded SSE data event is read by a
// ChatStreamReader and handed to on_chunk in order; returns at "[DONE]" or the end of the
// stream. A non-2xx status throws APIError with the whole body. on_chunk runs on the
// calling thread, never inside libcurl; an exception from it ends the request and
// propagates unchanged.
void openai_stream_chat(const Endpoint& endpoint, const core::Value& request,
                        const std::function<void(const core::Value& chunk)>& on_chunk,
                        const PollFn& poll);

// The reply readers on their own, without the transport (fuzzed).
//
// A non-streamed reply body: the map it holds; anything else throws APIError(status, body).
core::Value read_reply_map(long status, std::string_view body);

// A 2xx Messages reply: a map whose `content` is a list of block maps. Anything else (no
// map, an error event, no `content`, a `content` that is not a list of maps) throws
// APIError(status, body), so no reply of the wrong shape reads as an empty answer.
core::Value read_anthropic_reply(long status, std::string_view body);

// A 2xx event stream: feed the body in any cut; each data event becomes a chunk map.
// "[DONE]" ends the stream (feed and finish return true and hand nothing more over). An
// event that is not a JSON map, a map with an `error` entry (not null) and no `choices` (a
// provider's in-stream error), or a chunk of the wrong shape (`choices` not a list of
// maps, a first choice's `delta` not a map, its `content` or `reasoning_content` not a
// text, its `tool_calls` not a list of maps; null stands for absent throughout) throws
// APIError(status, the event's data). A body that held no event at all but other text (a
// proxy's error page, a JSON error) throws APIError(status, that text) at finish.
class ChatStreamReader {
 public:
  using ChunkFn = std::function<void(const core::Value& chunk)>;
  explicit ChatStreamReader(long status) : status_(status) {}
  bool feed(std::string_view bytes, const ChunkFn& on_chunk);
  bool finish(const ChunkFn& on_chunk);

 private:
  bool dispatch(std::string_view data, const ChunkFn& on_chunk);

  long status_;
  SseDecoder decoder_;
  bool done_ = false;
  bool any_event_ = false;
  std::string unread_;  // the body so far, kept only while no event has come
};

}  // namespace murvik::chat

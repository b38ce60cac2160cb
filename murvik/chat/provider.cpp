/*
 * Sends a chat request to a model provider as one HTTP POST and turns the reply into core::Value
 * maps, whole or chunk by chunk. Both request functions check the key, build headers and body, and
 * give http_post a callback that receives the bytes; the final status is judged once it returns.
 * For a stream, the callback passes 2xx bytes to a ChatStreamReader, whose decoder calls dispatch
 * for each event, and finish must follow the last feed. A reply of the wrong shape becomes an
 * APIError holding the status and the text.
 */
#include "murvik/chat/provider.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <optional>

#include "core/json.h"
#include "core/text.h"
#include "murvik/chat/http.h"

namespace murvik::chat {

namespace {

std::string error_message(long status, const std::string& body) {
  if (status == 0) return "no answer from the provider: " + body;
  return "the provider answered HTTP " + std::to_string(status) + ": " + body;
}

bool is_2xx(long status) { return status >= 200 && status < 300; }

// An empty list passes, so a reply with no content blocks still counts as well shaped.
bool all_maps(const core::Value& v) {
  if (!v.is_list()) return false;
  for (const core::Value& item : v.as_list())
    if (!item.is_dict()) return false;
  return true;
}

bool absent(const core::Value* v) { return !v || v->is_none(); }

// What the turn loop reads of a chunk has the shape it reads it as; null counts as absent.
bool chunk_well_shaped(const core::Value& chunk) {
  const core::Value* choices = chunk.get("choices");
  if (absent(choices)) return true;
  if (!all_maps(*choices)) return false;
  // An empty list is normal here: OpenAI-style streams report token usage in a chunk without
  // choices.
  if (choices->as_list().empty()) return true;
  const core::Value* delta = choices->as_list().front().get("delta");
  if (absent(delta)) return true;
  if (!delta->is_dict()) return false;
  for (const char* key : {"content", "reasoning_content"}) {
    const core::Value* text = delta->get(key);
    if (!absent(text) && !text->is_str()) return false;
  }
  const core::Value* calls = delta->get("tool_calls");
  return absent(calls) || all_maps(*calls);
}

std::string endpoint_url(const std::string& base, std::string_view path) {
  // Trailing slashes are all dropped, so a base ending in "/v1//" joined with "/chat/completions"
  // ends in "/v1/chat/completions".
  std::string_view b = base;
  while (!b.empty() && b.back() == '/') b.remove_suffix(1);
  std::string url(b);
  url.append(path);
  return url;
}

// A line break or NUL in a key would end its header line and start another.
void check_key(const std::string& key) {
  // The length 3 is needed because a view built from the bare literal would stop at the NUL and
  // look for CR and LF only.
  if (key.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
    throw APIError(0, "the API key holds a line break or NUL; no request was sent");
}

std::string request_body(const core::Value& request) {
  return core::json_dumps(request, core::JsonOptions::compact(false));
}

// Whether a body that carried no event is more than the stream's own blank lines,
// comments and field lines: then it is something else, an error page or a JSON error.
bool holds_foreign_text(std::string_view body) {
  size_t i = 0;
  while (i < body.size()) {
    size_t end = body.find_first_of("\r\n", i);
    if (end == std::string_view::npos) end = body.size();
    std::string_view line = body.substr(i, end - i);
    // Stepping over one character splits CRLF into a line and an empty line, which the blank test
    // below skips.
    i = end + 1;
    if (line.find_first_not_of(" \t") == std::string_view::npos || line.front() == ':') continue;
    // Without a colon, find gives npos and the whole line is the field name, so a bare "data"
    // passes, while {"error": 1} yields {"error" and counts as foreign.
    std::string_view field = line.substr(0, line.find(':'));
    if (field != "event" && field != "id" && field != "retry" && field != "data") return true;
  }
  return false;
}

}  // namespace

// The base class is initialized first, so error_message reads body before the move into body_
// empties it.
APIError::APIError(long status, std::string body)
    : std::runtime_error(error_message(status, body)), status_(status), body_(std::move(body)) {}

std::string anthropic_base_url() {
  const char* env = std::getenv("ANTHROPIC_BASE_URL");
  if (env && *env) return env;
  return "https://api.anthropic.com";
}

double provider_timeout_seconds() {
  const char* env = std::getenv("TOLVAR_PROVIDER_TIMEOUT");
  if (!env) return PROVIDER_TIMEOUT_SECONDS;
  std::string_view text = core::text::strip(env);
  double seconds = 0;
  // from_chars stops at the first character it cannot use, so the end pointer must reach the end
  // of the text: "12s" stops at the s, and "0x10" reads 0 and stops at the x.
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), seconds);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() ||
      !std::isfinite(seconds) || seconds <= 0)
    return PROVIDER_TIMEOUT_SECONDS;
  return std::min(seconds, 1e6);
}

core::Value read_reply_map(long status, std::string_view body) {
  std::optional<core::Value> reply = core::json_loads(body);
  if (!reply || !reply->is_dict()) throw APIError(status, std::string(body));
  return *std::move(reply);
}

core::Value read_anthropic_reply(long status, std::string_view body) {
  core::Value reply = read_reply_map(status, body);
  const core::Value* type = reply.get("type");
  const core::Value* content = reply.get("content");
  // An error map is refused even when it also has content, while a map without a type is judged by
  // its content alone.
  if ((type && type->is_str() && type->as_str() == "error") || !content || !all_maps(*content))
    throw APIError(status, std::string(body));
  return reply;
}

core::Value anthropic_messages_create(const Endpoint& endpoint, const core::Value& request,
                                      const PollFn& poll) {
  check_key(endpoint.api_key);
  HttpPost post;
  post.url = endpoint_url(endpoint.base_url, "/v1/messages");
  // In libcurl a header name with nothing after the colon removes that header, so a large body
  // goes out without waiting for a 100 Continue.
  post.headers = {"content-type: application/json", "accept: application/json",
                  "anthropic-version: 2023-06-01", "Expect:"};
  if (!endpoint.api_key.empty()) post.headers.push_back("x-api-key: " + endpoint.api_key);
  post.body = request_body(request);
  post.idle_seconds = provider_timeout_seconds();
  std::string reply;
  const long status = http_post(
      post,
      [&](long, std::string_view bytes) {
        reply.append(bytes);
        return true;
      },
      poll);
  if (!is_2xx(status)) throw APIError(status, std::move(reply));
  return read_anthropic_reply(status, reply);
}

bool ChatStreamReader::dispatch(std::string_view data, const ChunkFn& on_chunk) {
  // One feed can decode several events, and the callbacks given to the decoder ignore this return
  // value, so events behind "[DONE]" in the same cut are dropped here.
  if (done_) return true;
  if (!any_event_) {
    any_event_ = true;
    // The first event shows that the body is an event stream, so the copy is no longer needed;
    // swapping with a temporary releases its memory, which clear() need not do.
    std::string().swap(unread_);
  }
  if (data == "[DONE]") return done_ = true;
  std::optional<core::Value> chunk = core::json_loads(data);
  if (!chunk || !chunk->is_dict()) throw APIError(status_, std::string(data));
  const core::Value* error = chunk->get("error");
  if (error && !error->is_none() && !chunk->get("choices")) throw APIError(status_, std::string(data));
  if (!chunk_well_shaped(*chunk)) throw APIError(status_, std::string(data));
  on_chunk(*chunk);
  return false;
}

bool ChatStreamReader::feed(std::string_view bytes, const ChunkFn& on_chunk) {
  if (done_) return true;
  // Appended before decoding, so that the text is complete if this cut yields no event; if it
  // yields one, dispatch discards it again.
  if (!any_event_) unread_.append(bytes);
  decoder_.feed(bytes, [&](std::string_view data) { dispatch(data, on_chunk); });
  return done_;
}

bool ChatStreamReader::finish(const ChunkFn& on_chunk) {
  if (done_) return true;
  decoder_.finish([&](std::string_view data) { dispatch(data, on_chunk); });
  // Tested only after the decoder has finished, since that call may still deliver an event and set
  // any_event_.
  if (!any_event_ && holds_foreign_text(unread_)) throw APIError(status_, unread_);
  return done_;
}

void openai_stream_chat(const Endpoint& endpoint, const core::Value& request,
                        const std::function<void(const core::Value& chunk)>& on_chunk,
                        const PollFn& poll) {
  check_key(endpoint.api_key);
  HttpPost post;
  post.url = endpoint_url(endpoint.base_url, "/chat/completions");
  post.headers = {"Content-Type: application/json", "Accept: text/event-stream", "Expect:"};
  if (!endpoint.api_key.empty()) post.headers.push_back("Authorization: Bearer " + endpoint.api_key);
  post.body = request_body(request);
  post.idle_seconds = provider_timeout_seconds();

  // Created at the first 2xx bytes, because the reader needs the status for the errors it throws.
  std::optional<ChatStreamReader> reader;
  std::string error_body;
  const long status = http_post(
      post,
      [&](long code, std::string_view bytes) {
        if (!is_2xx(code)) {
          error_body.append(bytes);
          return true;
        }
        if (!reader) reader.emplace(code);
        // The sense is inverted: feed returns true once the stream is done, and the callback
        // returns false to end the transfer.
        return !reader->feed(bytes, on_chunk);
      },
      poll);
  if (!is_2xx(status)) throw APIError(status, std::move(error_body));
  // A 2xx reply without body bytes never reached the callback, so the reader is made here for
  // finish to run on.
  if (!reader) reader.emplace(status);
  reader->finish(on_chunk);
}

}  // namespace murvik::chat

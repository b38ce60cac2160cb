#pragma once
// One HTTP POST over libcurl, for the provider clients (provider.h states the rules).
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "murvik/chat/provider.h"

namespace murvik::chat {

struct HttpPost {
  std::string url;
  std::vector<std::string> headers;  // "Name: value" lines
  std::string body;
  double idle_seconds = PROVIDER_TIMEOUT_SECONDS;  // no byte either way for this long ends it
  size_t max_reply_bytes = REPLY_MAX_BYTES;        // the reply's body, all pieces together
};

// Sends the request and hands each piece of the reply body to `on_body`, with the reply's
// status, on the calling thread (never from inside libcurl, so it may throw). `on_body`
// returns false to stop reading early, which is no error. Returns the status. No complete
// answer (refused, reset, cut midway, a bad address) throws APIError(0, curl's text); no
// connection within the connect time-out or no byte for `idle_seconds` throws
// APIError(0, a sentence naming the time); a body past `max_reply_bytes` throws
// APIError(status, a sentence naming the bound) without reading further.
long http_post(const HttpPost& request,
               const std::function<bool(long status, std::string_view bytes)>& on_body,
               const PollFn& poll);

}  // namespace murvik::chat

/*
 * Drives one POST through libcurl's multi interface on the calling thread, so that between short
 * waits the loop can hand over reply bytes, call `poll` and watch for silence. libcurl writes into
 * a Sink through collect(); the loop empties it into `on_body` after each perform step. Connecting
 * is timed by libcurl, silence after that by the loop itself. Handles, headers and the attachment
 * are owned by local objects, so an early return or an exception from a callback also ends the
 * transfer.
 */
#include "murvik/chat/http.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <new>

#include <curl/curl.h>

namespace murvik::chat {

namespace {

constexpr auto kPollEvery = std::chrono::milliseconds(100);

struct EasyDeleter {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct MultiDeleter {
  void operator()(CURLM* h) const { curl_multi_cleanup(h); }
};
struct ListDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// Keeps the easy handle in the multi handle for exactly as long as both live.
struct Attached {
  CURLM* multi;
  CURL* easy;
  // libcurl wants the easy handle detached before it is cleaned up.
  ~Attached() { curl_multi_remove_handle(multi, easy); }
};

// The body as libcurl hands it over, held until the loop passes it on; `total` counts every
// byte so far, so a reply past the bound is stopped inside libcurl before it is held.
struct Sink {
  std::string pending;
  size_t total = 0;
  size_t max = 0;
  bool over = false;
};

// Called from libcurl's C code, which an exception must not cross, so running out of memory is
// turned into a short count. `over` stays false then, and the failure is reported as an ordinary
// write error.
size_t collect(char* data, size_t size, size_t count, void* sink_ptr) {
  auto* sink = static_cast<Sink*>(sink_ptr);
  const size_t n = size * count;
  // `total` never passes `max`, so the subtraction cannot wrap, while adding `n` to `total` first
  // could overflow. With max 10 and total 8, a piece of 3 is refused whole.
  if (n > sink->max - sink->total) {
    sink->over = true;
    return 0;  // libcurl ends the transfer with a write error
  }
  try {
    sink->pending.append(data, n);
    sink->total += n;
    return n;
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

// Every byte moved either way, headers included: a change is a sign of life.
curl_off_t bytes_moved(CURL* h) {
  curl_off_t down = 0, up = 0;
  long header = 0;
  curl_easy_getinfo(h, CURLINFO_SIZE_DOWNLOAD_T, &down);
  curl_easy_getinfo(h, CURLINFO_SIZE_UPLOAD_T, &up);
  curl_easy_getinfo(h, CURLINFO_HEADER_SIZE, &header);
  return down + up + header;
}

// "600", "0.5": whole seconds without a fraction.
std::string seconds_text(double s) {
  char out[32];
  std::snprintf(out, sizeof out, "%.15g", s);
  return out;
}

void check(CURLcode code, const char* what) {
  // Status 0 marks a failure that came without an HTTP reply.
  if (code != CURLE_OK) throw APIError(0, std::string(what) + ": " + curl_easy_strerror(code));
}

}  // namespace

void init_provider_transport() {
  static std::once_flag once;
  // If the initialisation throws, call_once leaves the flag unset and the next request tries
  // again.
  std::call_once(once, [] {
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
      throw std::runtime_error("libcurl could not be initialised");
  });
}

long http_post(const HttpPost& request,
               const std::function<bool(long status, std::string_view bytes)>& on_body,
               const PollFn& poll) {
  init_provider_transport();
  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
  if (!easy || !multi) throw APIError(0, "libcurl could not start a request");

  std::unique_ptr<curl_slist, ListDeleter> headers;
  for (const std::string& h : request.headers) {
    curl_slist* grown = curl_slist_append(headers.get(), h.c_str());
    if (!grown) throw std::bad_alloc();
    // Appending returns the head of the same list, so the old pointer must be let go before the
    // new one is taken; reset() alone would free the list just grown. When the append fails,
    // `headers` still owns the old list and frees it.
    headers.release();
    headers.reset(grown);
  }

  char error_text[CURL_ERROR_SIZE] = {};
  Sink sink;
  sink.max = request.max_reply_bytes;
  const double idle = request.idle_seconds;
  const double connect = std::min(PROVIDER_CONNECT_SECONDS, idle);
  CURL* h = easy.get();
  check(curl_easy_setopt(h, CURLOPT_URL, request.url.c_str()), "bad address");
  // Only the configured address is ever asked: plain or TLS HTTP, no redirect followed.
  check(curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https"), "libcurl");
  check(curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L), "libcurl");
  // Keeps libcurl from using signals for its time-outs, which is needed in a program with several
  // threads.
  check(curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L), "libcurl");
  check(curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_text), "libcurl");
  check(curl_easy_setopt(h, CURLOPT_POST, 1L), "libcurl");
  // libcurl keeps this pointer without copying, so `request.body` must stay unchanged until the
  // transfer ends. The size is passed separately, so a zero byte in the body does not cut it
  // short.
  check(curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data()), "libcurl");
  check(curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(request.body.size())),
        "libcurl");
  check(curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get()), "libcurl");
  check(curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, collect), "libcurl");
  check(curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink), "libcurl");
  // Zero would select libcurl's own default; the added millisecond keeps the value positive even
  // when the product rounds down to 0. Half a second becomes 501 ms.
  check(curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connect * 1000) + 1),
        "libcurl");

  if (curl_multi_add_handle(multi.get(), h) != CURLM_OK)
    throw APIError(0, "libcurl could not start a request");
  // Declared after both handles, so it is destroyed before them and detaches first.
  Attached attached{multi.get(), h};

  auto status = [&] {
    long code = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &code);
    return code;
  };
  using Clock = std::chrono::steady_clock;
  const auto idle_limit = std::chrono::duration<double>(idle);
  auto last_poll = Clock::now();
  auto last_sign = last_poll;
  curl_off_t moved = 0;
  bool connected = false;  // until then the connect time-out is the one that counts
  for (;;) {
    int running = 0;
    if (CURLMcode mc = curl_multi_perform(multi.get(), &running); mc != CURLM_OK)
      throw APIError(0, curl_multi_strerror(mc));
    if (!sink.pending.empty()) {
      std::string piece;
      // The swap leaves the sink empty for the next perform step before the callback sees the
      // bytes.
      piece.swap(sink.pending);
      if (!on_body(status(), piece)) return status();
    }
    // Tested after the hand-over, because the step that finishes the transfer may also have
    // brought the last bytes.
    if (running == 0) break;
    const auto now = Clock::now();
    if (!connected) {
      curl_off_t ready = 0;
      // Stays 0 until the connection, including any TLS handshake, is ready. Until then
      // `last_sign` moves along, so a slow connect does not use up idle time.
      curl_easy_getinfo(h, CURLINFO_PRETRANSFER_TIME_T, &ready);
      connected = ready > 0;
      last_sign = now;
    } else if (curl_off_t m = bytes_moved(h); m != moved) {
      moved = m;
      last_sign = now;
    } else if (now - last_sign >= idle_limit) {
      throw APIError(0, "no data came from the provider for " + seconds_text(idle) +
                            " s; the request was ended");
    }
    if (poll && std::chrono::steady_clock::now() - last_poll >= kPollEvery) {
      poll();
      last_poll = std::chrono::steady_clock::now();
    }
    // Waits for socket activity but at most 100 ms, which keeps `poll` and the idle check running
    // when nothing arrives.
    if (CURLMcode mc = curl_multi_poll(multi.get(), nullptr, 0, 100, nullptr); mc != CURLM_OK)
      throw APIError(0, curl_multi_strerror(mc));
  }

  CURLcode result = CURLE_OK;
  int left = 0;
  while (CURLMsg* msg = curl_multi_info_read(multi.get(), &left))
    if (msg->msg == CURLMSG_DONE && msg->easy_handle == h) result = msg->data.result;
  // Tested before `result`, since the refused piece also leaves a write error there, whose text
  // would hide the bound. The shift turns bytes into MB: 8388608 becomes 8.
  if (sink.over)
    throw APIError(status(), "the reply passed the " + std::to_string(sink.max >> 20) +
                                 " MB bound; it was not read further");
  if (result == CURLE_OPERATION_TIMEDOUT)  // the only time-out libcurl itself keeps
    throw APIError(0, "no connection to the provider within " + seconds_text(connect) + " s");
  // libcurl may leave the buffer empty; the general text for the code is used then.
  if (result != CURLE_OK)
    throw APIError(0, error_text[0] ? std::string(error_text) : curl_easy_strerror(result));
  return status();
}

}  // namespace murvik::chat

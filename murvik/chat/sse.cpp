/*
 * Turns a byte stream cut at arbitrary points into event payloads: feed() splits it into lines,
 * line() gathers the data fields of one event, and a blank line hands their text to the callback.
 * A line that lies whole within one feed is parsed in place; a cut one is collected in partial_
 * first. finish() belongs after the last feed, since it flushes both the unfinished line and the
 * unfinished event.
 */
#include "murvik/chat/sse.h"

namespace murvik::chat {

namespace {
constexpr std::string_view kBom = "\xEF\xBB\xBF";
}

void SseDecoder::feed(std::string_view bytes, const DataFn& on_data) {
  if (!started_) {
    // The mark may itself be cut; partial_ holds what matched of it so far.
    while (!bytes.empty() && partial_.size() < kBom.size() &&
           bytes.front() == kBom[partial_.size()]) {
      partial_.push_back(bytes.front());
      bytes.remove_prefix(1);
    }
    if (partial_.size() == kBom.size()) {
      partial_.clear();
      started_ = true;
    } else if (bytes.empty()) {
      return;
    } else {
      started_ = true;  // what matched of the mark is ordinary text of the first line
    }
  }
  size_t i = 0;
  // The CR already ended its line in the previous feed. Taken as a line end of its own, this LF
  // would look like a blank line and dispatch the event early.
  if (after_cr_ && !bytes.empty()) {
    after_cr_ = false;
    if (bytes.front() == '\n') i = 1;
  }
  while (i < bytes.size()) {
    const size_t end = bytes.find_first_of("\r\n", i);
    if (end == std::string_view::npos) {
      partial_.append(bytes.substr(i));
      return;
    }
    if (partial_.empty()) {
      line(bytes.substr(i, end - i), on_data);
    } else {
      partial_.append(bytes.substr(i, end - i));
      std::string text;
      text.swap(partial_);
      line(text, on_data);
    }
    i = end + 1;
    if (bytes[end] == '\r') {
      if (i == bytes.size())
        after_cr_ = true;
      else if (bytes[i] == '\n')
        ++i;
    }
  }
}

void SseDecoder::finish(const DataFn& on_data) {
  started_ = true;
  if (!partial_.empty()) {
    std::string text;
    text.swap(partial_);
    line(text, on_data);
  }
  after_cr_ = false;
  line({}, on_data);
}

void SseDecoder::line(std::string_view text, const DataFn& on_data) {
  if (text.empty()) {
    // The flag decides, not data_ being empty: a lone "data:" must still dispatch an empty
    // payload.
    if (!has_data_) return;
    std::string data;
    data.swap(data_);
    has_data_ = false;
    on_data(data);
    return;
  }
  if (text.front() == ':') return;
  std::string_view field = text, value;
  if (const size_t colon = text.find(':'); colon != std::string_view::npos) {
    field = text.substr(0, colon);
    value = text.substr(colon + 1);
    if (!value.empty() && value.front() == ' ') value.remove_prefix(1);
  }
  if (field != "data") return;
  if (has_data_) data_.push_back('\n');
  data_.append(value);
  has_data_ = true;
}

}  // namespace murvik::chat

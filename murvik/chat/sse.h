#pragma once
// A server-sent-events decoder: bytes in any cut, each event's data out.
//
// Lines end in LF, CR LF or a lone CR (a CR at the end of one feed and an LF at the start
// of the next are one line end). A line starting with ":" is a comment; "field:value"
// drops one blank after the colon, a line without a colon is a field with an empty value.
// Only `data` fields matter here: an event's data lines are joined with "\n", and a blank
// line dispatches the event when it had a data field (event, id and retry are ignored).
// One byte-order mark at the very start is skipped. At the end of the stream, finish()
// dispatches an event whose blank line never came, rather than lose a provider's last
// message.
#include <functional>
#include <string>
#include <string_view>

namespace murvik::chat {

class SseDecoder {
 public:
  using DataFn = std::function<void(std::string_view data)>;
  void feed(std::string_view bytes, const DataFn& on_data);
  void finish(const DataFn& on_data);

 private:
  void line(std::string_view text, const DataFn& on_data);

  std::string partial_;  // the current line's bytes so far
  std::string data_;     // the current event's data lines, joined
  bool has_data_ = false;
  bool after_cr_ = false;  // the last byte fed was a CR: an LF next belongs to it
  bool started_ = false;   // past the possible byte-order mark
};

}  // namespace murvik::chat

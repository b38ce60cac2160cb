#pragma once
// The container's zlib stream. It is written as segments of ZSTREAM_SEGMENT bytes of text,
// each compressed on its own (no match reaches into an earlier segment) and ended by a
// flush to a byte boundary: one ordinary zlib stream, which any reader inflates, and
// which this one inflates a segment per thread after checking that it has that shape. A
// stream of another shape (one written whole) is inflated in one run, as before.
#include <cstddef>
#include <cstdlib>
#include <string>
#include <string_view>

namespace cipher {

inline constexpr size_t ZSTREAM_SEGMENT = 2 << 20;
inline constexpr int COMPRESS_LEVEL = 6;

// Bytes on the C heap: grown without zero-filling, freed whole.
class Buffer {
 public:
  Buffer() = default;
  ~Buffer() { std::free(data_); }
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;

  char* data() { return data_; }
  size_t size() const { return size_; }
  size_t capacity() const { return capacity_; }
  std::string_view view() const { return {data_, size_}; }
  // Throws std::bad_alloc when the memory cannot be had.
  void reserve(size_t n);
  void resize(size_t n) {
    reserve(n);
    size_ = n;
  }

 private:
  char* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

// zlib.decompress of `in` into `out`; false with the host's message in `error`.
bool inflate_stream(std::string_view in, Buffer& out, std::string& error, size_t workers);

// Compresses text fed in any pieces into segments, a batch of them at a time on the pool,
// appending the zlib stream to `out`.
class SegmentWriter {
 public:
  // At most this many segments of text wait for the pool, whatever its size.
  static constexpr size_t MAX_BATCH = 16;

  SegmentWriter(std::string& out, size_t workers);
  // How much text a batch is: feed() takes nothing until there is this much.
  size_t batch_bytes() const { return batch_ * ZSTREAM_SEGMENT; }
  // Takes every whole segment from the front of `text` once a batch of them is there.
  bool feed(std::string& text);
  // Takes all of `text` and ends the stream.
  bool finish(std::string& text);

 private:
  bool compress(std::string& text, size_t segments, bool last);

  std::string& out_;
  size_t workers_;
  size_t batch_;
  unsigned long adler_;
};

}  // namespace cipher

/*
 * Compresses text into a zlib stream of independently deflated segments, and inflates such streams
 * in parallel. SegmentWriter collects whole segments into batches, deflates them on the pool, then
 * appends them in order while merging their checksums; finish must come last, since it writes the
 * final block and the trailer. On the way back, inflate_stream first tries to split the input at
 * flush marks and inflate the pieces side by side, and falls back to one serial pass when anything
 * about that fails.
 */
#include "cipher/zstream.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <vector>

#include "core/workers.h"

namespace cipher {
namespace {

constexpr size_t ZLIB_HEADER = 2;
constexpr size_t ZLIB_TRAILER = 4;
constexpr std::string_view FLUSH_MARK("\0\0\xff\xff", 4);  // an empty stored block's lengths
// zlib counts available bytes in a uInt, so larger buffers are handed over in steps of at most 1
// GiB.
constexpr uInt MAX_RUN = 1u << 30;

bool inflate_whole(std::string_view in, Buffer& out, std::string& error) {
  z_stream zs{};
  if (inflateInit(&zs) != Z_OK) {
    error = "zlib could not start decompressing";
    return false;
  }
  // Releases the inflate state on every way out, including a bad_alloc thrown while the buffer
  // grows.
  struct End {
    z_stream* zs;
    ~End() { inflateEnd(zs); }
  } end{&zs};
  out.reserve(std::max<size_t>(in.size() * 4, 1024));
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  size_t in_left = in.size();
  size_t produced = 0;
  int rc = Z_OK;
  while (rc != Z_STREAM_END) {
    if (zs.avail_in == 0 && in_left) {
      zs.avail_in = static_cast<uInt>(std::min<size_t>(in_left, MAX_RUN));
      in_left -= zs.avail_in;
    }
    // Growing only when the buffer is full still leaves room for each call, as the capacity starts
    // at 1024 or more and doubles.
    if (produced == out.capacity()) out.reserve(out.capacity() * 2);
    size_t room = std::min<size_t>(out.capacity() - produced, MAX_RUN);
    zs.next_out = reinterpret_cast<Bytef*>(out.data() + produced);
    zs.avail_out = static_cast<uInt>(room);
    rc = inflate(&zs, Z_NO_FLUSH);
    produced += room - zs.avail_out;
    out.resize(produced);
    // No progress with all input used up means the stream stopped early. The same code with input
    // still waiting is no error: the loop goes round and supplies more input or room.
    if (rc == Z_BUF_ERROR && zs.avail_in == 0 && in_left == 0) {
      error = "Error -5 while decompressing data: incomplete or truncated stream";
      return false;
    }
    if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) {
      error = std::string("Error ") + std::to_string(rc) + " while decompressing data";
      if (zs.msg) error += std::string(": ") + zs.msg;
      return false;
    }
  }
  return true;
}

// One segment from its first block on, into exactly `room` bytes: all of them and at a
// block's end right after its input (`last`: the final block, with only the trailer after).
bool inflate_segment(std::string_view in, char* out, size_t room, bool last, size_t* written) {
  z_stream zs{};
  // Negative window bits select raw deflate: a segment has no zlib header of its own, and the
  // checksum is verified by the caller.
  if (inflateInit2(&zs, -MAX_WBITS) != Z_OK) return false;
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  zs.avail_in = static_cast<uInt>(in.size());
  zs.next_out = reinterpret_cast<Bytef*>(out);
  zs.avail_out = static_cast<uInt>(room);
  bool good = false;
  for (;;) {
    int rc = inflate(&zs, last ? Z_NO_FLUSH : Z_BLOCK);
    if (last && rc == Z_STREAM_END) {
      // Exactly the four trailer bytes must remain; any other count means the stream ended
      // somewhere else than the input does.
      good = zs.avail_in == ZLIB_TRAILER;
      break;
    }
    if (rc != Z_OK) break;  // an error, or no room left for more
    if (!last && zs.avail_in == 0) {
      // Bit 7: just after a block; low bits: none left over in the last byte; bit 6: final.
      good = zs.avail_out == 0 && (zs.data_type & 128) && (zs.data_type & 7) == 0 &&
             !(zs.data_type & 64);
      break;
    }
  }
  *written = room - zs.avail_out;
  inflateEnd(&zs);
  return good;
}

bool plain_zlib_header(std::string_view in) {
  if (in.size() < ZLIB_HEADER + ZLIB_TRAILER) return false;
  unsigned cmf = static_cast<unsigned char>(in[0]);
  unsigned flg = static_cast<unsigned char>(in[1]);
  // The method must be deflate, the window at most 32 KiB, the two bytes together a multiple of 31
  // and the dictionary bit clear. For 0x78 0x9c the sum is 30876 = 31 * 996.
  return (cmf & 0x0f) == Z_DEFLATED && (cmf >> 4) <= 7 && (cmf * 256 + flg) % 31 == 0 &&
         !(flg & 0x20);
}

// The segments' inflation side by side; false when the stream is not of that shape (or
// not sound), and `out` then holds nothing of worth.
bool inflate_segments(std::string_view in, Buffer& out, size_t workers) {
  if (workers <= 1 || !plain_zlib_header(in)) return false;
  std::vector<size_t> starts{ZLIB_HEADER};
  for (size_t at = in.find(FLUSH_MARK, ZLIB_HEADER); at != std::string_view::npos;
       at = in.find(FLUSH_MARK, at + 1)) {
    // A mark that ends right at the trailer starts no segment. The same four bytes can also turn
    // up by chance inside compressed data; such a false start makes its segment fail the exact
    // checks, and the whole stream then goes through the serial path.
    if (at + FLUSH_MARK.size() < in.size() - ZLIB_TRAILER) starts.push_back(at + FLUSH_MARK.size());
  }
  const size_t n = starts.size();
  if (n < 2) return false;
  // A closing bound, so that starts[k + 1] exists for the last segment too. The job for that
  // segment reads on to the end of the input instead, because inflate_segment expects to find the
  // trailer behind it.
  starts.push_back(in.size() - ZLIB_TRAILER);
  for (size_t k = 0; k < n; ++k)
    if (starts[k + 1] - starts[k] > MAX_RUN) return false;
  // Each segment but the last must yield exactly ZSTREAM_SEGMENT bytes, so every job knows its
  // place in advance: segment 3 goes to offset 6 MiB.
  out.resize(n * ZSTREAM_SEGMENT);
  std::vector<size_t> written(n, 0);
  std::vector<unsigned long> sums(n, 0);
  std::atomic<bool> good{true};
  core::parallel_for(n, workers, [&](size_t k) {
    // Once a segment has failed the result is lost, so jobs not yet started do nothing.
    if (!good.load(std::memory_order_relaxed)) return;
    const bool last = k + 1 == n;
    const size_t end = last ? in.size() : starts[k + 1];
    char* into = out.data() + k * ZSTREAM_SEGMENT;
    if (!inflate_segment(in.substr(starts[k], end - starts[k]), into, ZSTREAM_SEGMENT, last,
                         &written[k])) {
      good.store(false, std::memory_order_relaxed);
      return;
    }
    sums[k] = adler32(1, reinterpret_cast<const Bytef*>(into), static_cast<uInt>(written[k]));
  });
  if (!good.load()) return false;
  // The checksums are merged in stream order from each part's sum and length, which gives the sum
  // of the whole text without reading it again.
  unsigned long sum = sums[0];
  for (size_t k = 1; k < n; ++k)
    sum = adler32_combine(sum, sums[k], static_cast<z_off_t>(written[k]));
  const auto* t = reinterpret_cast<const unsigned char*>(in.data() + in.size() - ZLIB_TRAILER);
  const unsigned long expected =
      (static_cast<unsigned long>(t[0]) << 24) | (t[1] << 16) | (t[2] << 8) | t[3];
  if (sum != expected) return false;
  // Drops the unused room of the last segment: three segments with 100 bytes in the last give 4
  // MiB + 100.
  out.resize((n - 1) * ZSTREAM_SEGMENT + written[n - 1]);
  return true;
}

// Raw deflate of one segment, ended by a flush to a byte boundary or, `last`, the final block.
bool deflate_segment(std::string_view text, bool last, std::string& out) {
  z_stream zs{};
  if (deflateInit2(&zs, COMPRESS_LEVEL, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    return false;
  out.resize(deflateBound(&zs, static_cast<uLong>(text.size())) + 16);
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  zs.avail_in = static_cast<uInt>(text.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  int rc = deflate(&zs, last ? Z_FINISH : Z_FULL_FLUSH);
  // After a flush, output room left over shows that zlib had nothing more to write; with none left
  // the flush could be incomplete, so that counts as failure.
  bool good = last ? rc == Z_STREAM_END : rc == Z_OK && zs.avail_in == 0 && zs.avail_out > 0;
  out.resize(out.size() - zs.avail_out);
  deflateEnd(&zs);
  return good;
}

}  // namespace

void Buffer::reserve(size_t n) {
  if (n <= capacity_) return;
  // A large realloc moves pages, not bytes; nothing is zero-filled.
  void* grown = std::realloc(data_, n);
  // A failed realloc leaves the old block alone, so data_ still owns it when this throws.
  if (grown == nullptr) throw std::bad_alloc();
  data_ = static_cast<char*>(grown);
  capacity_ = n;
}

bool inflate_stream(std::string_view in, Buffer& out, std::string& error, size_t workers) {
  if (inflate_segments(in, out, workers)) return true;
  // The serial pass starts over from an empty buffer but keeps the memory. It also supplies the
  // error text, which the parallel attempt does not.
  out.resize(0);
  return inflate_whole(in, out, error);
}

SegmentWriter::SegmentWriter(std::string& out, size_t workers)
    : out_(out),
      workers_(std::max<size_t>(workers, 1)),
      batch_(std::min(workers_, MAX_BATCH)),
      adler_(adler32(0, nullptr, 0)) {
  // The header compress2 writes at this level: deflate, a 32 KiB window, no dictionary.
  out_ += "\x78\x9c";
}

bool SegmentWriter::feed(std::string& text) {
  const size_t whole = text.size() / ZSTREAM_SEGMENT;
  // Below a full batch this succeeds and leaves the text alone. With a batch of 4 and 5 whole
  // segments present, all 5 are taken and only the partial tail stays.
  return whole < batch_ || compress(text, whole, false);
}

bool SegmentWriter::finish(std::string& text) {
  // The extra segment is the tail, which may be empty: 4 MiB of text makes three segments, and
  // empty text still gets its final block.
  if (!compress(text, text.size() / ZSTREAM_SEGMENT + 1, true)) return false;
  for (int shift = 24; shift >= 0; shift -= 8) out_ += static_cast<char>((adler_ >> shift) & 0xff);
  return true;
}

bool SegmentWriter::compress(std::string& text, size_t segments, bool last) {
  std::vector<std::string> packed(segments);
  std::vector<unsigned long> sums(segments);
  std::vector<size_t> lengths(segments);
  std::atomic<bool> good{true};
  core::parallel_for(segments, workers_, [&](size_t k) {
    const size_t start = k * ZSTREAM_SEGMENT;
    const bool final_one = last && k + 1 == segments;
    std::string_view piece =
        std::string_view(text).substr(start, final_one ? std::string::npos : ZSTREAM_SEGMENT);
    lengths[k] = piece.size();
    sums[k] =
        adler32(1, reinterpret_cast<const Bytef*>(piece.data()), static_cast<uInt>(piece.size()));
    if (!deflate_segment(piece, final_one, packed[k])) good.store(false, std::memory_order_relaxed);
  });
  // Nothing has been changed before this point, so a failure leaves the text, the output and the
  // running checksum as they were.
  if (!good.load()) return false;
  for (size_t k = 0; k < segments; ++k) {
    adler_ = adler32_combine(adler_, sums[k], static_cast<z_off_t>(lengths[k]));
    out_ += packed[k];
  }
  text.erase(0, last ? text.size() : segments * ZSTREAM_SEGMENT);
  return true;
}

}  // namespace cipher

/*
 * Turns a 24-bit uncompressed BMP file into a Surface: the file is read whole under a size cap,
 * its header is checked, and its rows are copied into the surface top row first.
 */
#include "platform/bmp_file.h"

#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <vector>

#include "platform/atomic_file.h"
#include "platform/report.h"

namespace nad {
namespace {

constexpr std::size_t kMaxPictureBytes = 64u << 20;

uint32_t le32(const std::vector<unsigned char> &b, size_t o) {
  return uint32_t(b[o]) | uint32_t(b[o + 1]) << 8 | uint32_t(b[o + 2]) << 16 | uint32_t(b[o + 3]) << 24;
}
uint16_t le16(const std::vector<unsigned char> &b, size_t o) { return uint16_t(b[o] | b[o + 1] << 8); }
} // namespace

Surface readBmp(const std::string &path) {
  // One read of the whole file, bounded: the largest picture is a few megabytes.
  const files::ReadResult read = files::readAtMost(path, kMaxPictureBytes);
  if (!read.status.ok()) throw StartupError("cannot open picture " + path);
  if (read.tooLarge) throw StartupError("bad picture " + path + ": larger than any picture");
  const std::vector<unsigned char> b(read.bytes.begin(), read.bytes.end());
  auto bad = [&](const char *why) { return StartupError("bad picture " + path + ": " + why); };
  if (b.size() < 54 || b[0] != 'B' || b[1] != 'M') throw bad("not a BMP file");
  uint32_t offset = le32(b, 10);
  int32_t w = int32_t(le32(b, 18)), h = int32_t(le32(b, 22));
  if (le16(b, 28) != 24 || le32(b, 30) != 0) throw bad("not 24-bit uncompressed");
  bool topDown = h < 0;
  if (topDown) h = -h;
  if (w <= 0 || h <= 0 || w > 16384 || h > 16384) throw bad("impossible size");
  // Rows are padded to a multiple of four bytes: a width of 5 needs 15 bytes, rounded up to 16.
  size_t stride = (size_t(w) * 3 + 3) & ~size_t(3);
  // Every row must lie within the bytes read, so the copy below never reads past the end.
  if (offset + stride * size_t(h) > b.size()) throw bad("truncated");
  Surface s(w, h);
  for (int y = 0; y < h; ++y) {
    // With a positive height the rows are stored bottom-up, so picture row y is file row h-1-y;
    // with a negative height they are stored in order.
    const unsigned char *r = b.data() + offset + stride * size_t(topDown ? y : h - 1 - y);
    // Each pixel is stored blue, green, red, hence the reversed indices.
    for (int x = 0; x < w; ++x) s.at(x, y) = rgbPixel(r[3 * size_t(x) + 2], r[3 * size_t(x) + 1], r[3 * size_t(x)]);
  }
  return s;
}

} // namespace nad

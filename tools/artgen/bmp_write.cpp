/*
 * Builds a 24-bit uncompressed BMP in memory, then writes it to the file in one write: a 14-byte
 * file header, a 40-byte info header, and the pixel rows bottom-up, each padded to a multiple of 4
 * bytes.
 */
#include "artgen/bmp_write.h"

#include <cstdint>
#include <fstream>
#include <vector>

namespace nad {
namespace {

void put32(std::vector<unsigned char> &b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}
void put16(std::vector<unsigned char> &b, uint16_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}

} // namespace

Status writeBmp(const std::string &path, const Surface &s) {
  // Rows round up to 4 bytes: a width of 5 takes 15 bytes and is stored as 16.
  size_t stride = (size_t(s.width()) * 3 + 3) & ~size_t(3);
  uint32_t dataSize = uint32_t(stride * size_t(s.height()));
  std::vector<unsigned char> b;
  b.reserve(54 + dataSize);
  b.push_back('B');
  b.push_back('M');
  put32(b, 54 + dataSize);
  put32(b, 0);
  put32(b, 54);
  put32(b, 40);
  put32(b, uint32_t(s.width()));
  put32(b, uint32_t(s.height()));
  put16(b, 1);
  put16(b, 24);
  put32(b, 0);
  put32(b, dataSize);
  put32(b, 3780); // 96 dpi
  put32(b, 3780);
  put32(b, 0);
  put32(b, 0);
  for (int y = s.height() - 1; y >= 0; --y) {
    size_t start = b.size();
    for (int x = 0; x < s.width(); ++x) {
      uint32_t p = s.at(x, y);
      // Bits 0–7, 8–15 and 16–23 of the pixel go out in that order, and the top byte is dropped.
      b.push_back(uint8_t(p));
      b.push_back(uint8_t(p >> 8));
      b.push_back(uint8_t(p >> 16));
    }
    b.resize(start + stride, 0);
  }
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char *>(b.data()), std::streamsize(b.size()));
  return out ? Status() : Status::Failed("cannot write picture " + path);
}

} // namespace nad

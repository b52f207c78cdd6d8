#pragma once
// Writing the game's pictures as the game reads them (platform/bmp_file.h): 24-bit uncompressed
// BMP. Only the artwork generator writes them.
#include <string>

#include "platform/report.h"
#include "platform/surface.h"

namespace nad {

// Writes a 24-bit uncompressed bottom-up BMP with rows padded to 4 bytes.
Status writeBmp(const std::string &path, const Surface &s);

} // namespace nad

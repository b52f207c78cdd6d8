#pragma once
// Reading the game's pictures: 24-bit uncompressed BMP.
#include <string>

#include "platform/report.h"
#include "platform/surface.h"

namespace nad {

// Reads a 24-bit uncompressed BMP (bottom-up or top-down). Throws StartupError naming the file
// when it is missing or not such a picture: the game reads its pictures only at start-up.
Surface readBmp(const std::string &path);

} // namespace nad

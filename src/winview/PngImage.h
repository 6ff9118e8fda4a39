// A picture as a PNG file's bytes, encoded by stb_image_write (Debian's
// libstb-dev), for the Trends window's Save PNG.
#pragma once

#include <vector>

// rgba: width x height pixels of four bytes, rows top to bottom. False when
// the encoder fails (no memory, or a picture of no pixels).
bool EncodePng(const std::vector<unsigned char>& rgba, int width, int height, std::vector<unsigned char>& png);

/*
 * Turns RGBA pixels into PNG bytes in memory: the encoder hands its output to a callback, which
 * appends it to the caller's vector.
 */
#include "winview/PngImage.h"

#include <cstddef>

// The encoder's one definition in the program.
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO  // written through the Win32 file calls, which take any path
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include <stb_image_write.h>
#pragma GCC diagnostic pop

namespace {

void Append(void* context, void* data, int size)
{
    auto* png = static_cast<std::vector<unsigned char>*>(context);
    const auto* bytes = static_cast<const unsigned char*>(data);
    png->insert(png->end(), bytes, bytes + size);
}

}  // namespace

bool EncodePng(const std::vector<unsigned char>& rgba, int width, int height, std::vector<unsigned char>& png)
{
    png.clear();
    // The product is taken in size_t, not int. A picture of 2 x 3 pixels needs 24 bytes; a longer
    // buffer also passes, its tail unread.
    if (width <= 0 || height <= 0 || rgba.size() < static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4)
        return false;
    return stbi_write_png_to_func(Append, &png, width, height, 4, rgba.data(), width * 4) != 0 && !png.empty();
}

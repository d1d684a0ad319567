// PNG files made in memory, for the tests of the picture paths.
#pragma once

#include <string>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

namespace dv::testing {

// A gray PNG file of w × h pixels, rows from the top.
inline std::string grayPNG(int w, int h, const unsigned char* pix) {
  std::string out;
  stbi_write_png_to_func(
      [](void* ctx, void* data, int size) {
        static_cast<std::string*>(ctx)->append(static_cast<const char*>(data), size);
      },
      &out, w, h, 1, pix, w);
  return out;
}

}  // namespace dv::testing

// What a JPEG file's markers say about its colour, read before decoding.
#pragma once

#include <optional>
#include <string_view>

namespace dv {

enum class jpegLayout {
  Gray,   // one component
  YCbCr,  // three components stored as luma and chroma
  Other,  // RGB stored as such, CMYK, YCCK
};

// nullopt when the markers are damaged, when there is no frame header or no
// scan, or when the file ends before its end-of-image marker (a cut-off
// download would otherwise decode as a half-grey picture).
std::optional<jpegLayout> jpegColourLayout(std::string_view data);

// Width and height from the frame header; nullopt when there is none before
// the markers end or break.
struct jpegSize {
  int W = 0;
  int H = 0;
};
std::optional<jpegSize> jpegFrameSize(std::string_view data);

// What the markers before the frame say of how to show the picture: the EXIF
// orientation (1 to 8, 1 when none) and the resolution in dots per inch
// across and down (0 when none), from JFIF when it gives a unit, else EXIF.
struct jpegFacts {
  int Orientation = 1;
  double DpiX = 0, DpiY = 0;
};
jpegFacts jpegShowFacts(std::string_view data);

}  // namespace dv

// Fixture files of the render tests and the small raster formats they use.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "base/files.h"
#include "base/utf.h"
#include "render/raster.h"

namespace dv::testing {

inline std::filesystem::path fixturePath(const std::string& name) {
  std::string dir = DORVANELLE_SOURCE_DIR "/tests/fixtures/render/";
#ifdef _WIN32
  if (dir.starts_with("/")) dir = "Z:" + dir;  // the Unix tree as Wine shows it
#endif
  return pathFromUtf8(dir + name);
}

inline std::string fixture(const std::string& name) {
  auto data = readFile(fixturePath(name));
  EXPECT_TRUE(data.has_value()) << name;
  return data ? *data : std::string();
}

// P5 (gray) or P4 (bitmap, 1 = black) from netpbm; P4 becomes 0 / 255.
inline grayImage readNetpbm(const std::string& data) {
  grayImage img;
  size_t pos = 0;
  auto token = [&]() {
    while (pos < data.size() && isspace(static_cast<unsigned char>(data[pos]))) pos++;
    size_t start = pos;
    while (pos < data.size() && !isspace(static_cast<unsigned char>(data[pos]))) pos++;
    return data.substr(start, pos - start);
  };
  std::string magic = token();
  img.W = std::stoi(token());
  img.H = std::stoi(token());
  if (magic == "P5") token();
  pos++;  // the single blank after the header
  img.Pix.resize(static_cast<size_t>(img.W) * img.H);
  if (magic == "P5") {
    for (size_t i = 0; i < img.Pix.size(); i++) img.Pix[i] = static_cast<uint8_t>(data[pos + i]);
  } else {
    size_t rowBytes = (img.W + 7) / 8;
    for (int y = 0; y < img.H; y++)
      for (int x = 0; x < img.W; x++) {
        auto b = static_cast<uint8_t>(data[pos + y * rowBytes + x / 8]);
        img.Pix[static_cast<size_t>(y) * img.W + x] = (b & (0x80 >> (x % 8))) ? 0 : 255;
      }
  }
  return img;
}

inline grayImage image(int w, int h, std::initializer_list<int> pix) {
  grayImage img{w, h, {}};
  for (int v : pix) img.Pix.push_back(static_cast<uint8_t>(v));
  return img;
}

inline grayImage filled(int w, int h, uint8_t v) {
  return grayImage{w, h, std::vector<uint8_t>(static_cast<size_t>(w) * h, v)};
}

}  // namespace dv::testing

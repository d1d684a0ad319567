// Files the benchmarks read: the tests' fixtures and the 50-label job made
// from one of them.
#pragma once

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace dv::bench {

inline std::string fixturePath(const std::string& name) {
  return std::string(DORVANELLE_SOURCE_DIR) + "/tests/fixtures/render/" + name;
}

inline std::string fixture(const std::string& name) {
  std::ifstream f(fixturePath(name), std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// A 50-page 100 × 150 mm job (the fixture page fifty times, by qpdf), made
// once; empty when qpdf could not make it.
inline const std::string& job50() {
  static std::string path = [] {
    std::string src = fixturePath("page-100x150.pdf");
    std::string out = "/tmp/dv-bench-job50.pdf";
    std::string cmd = "qpdf --empty --pages";
    for (int i = 0; i < 50; i++) cmd += " " + src;
    cmd += " -- " + out;
    return std::system(cmd.c_str()) == 0 ? out : std::string();
  }();
  return path;
}

// A PDF of `pages` varied 100 × 150 mm labels (bench/make_labels.py: every
// page its own barcodes, QR code and photo, text in a font the file does
// not carry and in one it embeds), made once per version of the script;
// empty when it could not be made.
inline std::string varied(int pages) {
  std::string script = std::string(DORVANELLE_SOURCE_DIR) + "/bench/make_labels.py";
  std::string out = "/tmp/dv-bench-varied-v1-" + std::to_string(pages) + ".pdf";
  if (std::ifstream(out).good()) return out;
  std::string tmp = out + ".tmp";
  std::string cmd = "/usr/bin/python3 " + script + " " + std::to_string(pages) + " " + tmp +
                    " && mv " + tmp + " " + out;
  return std::system(cmd.c_str()) == 0 ? out : std::string();
}

}  // namespace dv::bench

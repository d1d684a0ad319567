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

}  // namespace dv::bench

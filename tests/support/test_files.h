// SPDX-License-Identifier: MIT
#pragma once

// Reading back what a test wrote: a file's bytes and the names in a folder.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

namespace support {

inline std::string readAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::set<std::string> entries(const std::filesystem::path& dir) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    names.insert(e.path().filename().string());
  }
  return names;
}

}  // namespace support

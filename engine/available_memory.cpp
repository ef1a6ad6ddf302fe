// SPDX-License-Identifier: MIT
#include "engine/available_memory.h"

#include <cstdio>

namespace engine {

std::uint64_t availableMemory() {
  std::FILE* info = std::fopen("/proc/meminfo", "r");
  if (info == nullptr) return 0;
  unsigned long long kib = 0;
  char line[256];
  while (std::fgets(line, sizeof line, info) != nullptr) {
    if (std::sscanf(line, "MemAvailable: %llu kB", &kib) == 1) break;
  }
  std::fclose(info);
  return static_cast<std::uint64_t>(kib) * 1024;
}

}  // namespace engine

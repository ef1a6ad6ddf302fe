#pragma once

#include <filesystem>
#include <string>

namespace support {

// Mounts a tmpfs with `options` (as for mount -o, e.g. "size=64k") over dir, in a mount namespace
// of the calling process alone: no other process sees it, and nothing stays mounted if the
// process dies. Needs root. On failure returns false and, when why is given, the reason there.
bool mountPrivateTmpfs(const std::filesystem::path& dir, const char* options,
                       std::string* why = nullptr);

}  // namespace support

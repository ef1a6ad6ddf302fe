// SPDX-License-Identifier: MIT
#pragma once

#include <filesystem>
#include <string>

namespace support {

// Puts the calling process into a mount namespace of its own whose mounts propagate nowhere: what
// it mounts then no other process sees, and nothing stays mounted when it dies. Needs root. On
// failure returns false and, when why is given, the reason there.
bool enterPrivateMountNamespace(std::string* why = nullptr);

// Mounts a tmpfs with `options` (as for mount -o, e.g. "size=64k") over dir, in a private mount
// namespace as above.
bool mountPrivateTmpfs(const std::filesystem::path& dir, const char* options,
                       std::string* why = nullptr);

// Why the two above fail here, for a test's skip message: not root, "/" not a mount point (a
// chroot), or the system's refusal.
std::string whyNoPrivateMounts();

}  // namespace support

// SPDX-License-Identifier: MIT
#pragma once

// What decides between replacing a file by a new one and writing it where it is.

namespace output::detail {

// A file of one of the kernel's own file systems (/proc, /sys, cgroups, ...) is an interface,
// not stored data: it can only be written as it stands, and no temporary can be made beside it.
bool onKernelFileSystem(const char* path);

// Whether the file newFd carries the same extended attributes as oldFd, names and values, ACLs
// included (they are the attributes "system.posix_acl_access" and "system.posix_acl_default").
// Compared after the new file took the old one's owner and mode, which the access ACL reflects.
// False also when either list cannot be read: then nothing proves that replacing keeps them.
bool sameExtendedAttributes(int oldFd, int newFd);

}  // namespace output::detail

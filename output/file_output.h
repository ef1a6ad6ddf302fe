// SPDX-License-Identifier: MIT
#pragma once

#include <cstdio>
#include <string>

#include "output/layout.h"

namespace output {

// The window's files end their lines with CR LF; the command line may ask for LF alone.
enum class LineEnd { CrLf, Lf };
// Without line breaks the lines follow each other divided by a space (the window's form), or with
// nothing between them (the command line's plain form: "3.14159...").
enum class LineJoin { Space, None };

// Writes the layout to the file `name`, each line ended by CR LF (or `end`), or with lineBreaks
// false each line but the last followed by one space (or, by `join`, nothing) and the last by the
// line end.
// A regular file is replaced by a new one only once the new contents are complete. Where that
// would lose something of the old file (a second name, an ACL or another extended attribute, its
// owner or group) or cannot be done (no new file allowed in its folder, the rename refused), the
// file is written in place instead, and the part of its old contents that the new ones cover is
// kept and put back if the write fails. Either way a failure, and Ctrl-C, SIGTERM or SIGHUP
// meanwhile, leave the old file as it was and nothing beside it; only a file written in place
// that cannot be read, or whose covered part is over 64 MiB, has no way back, and of the
// failures there only a full disk is found before its old contents go. Pipes, devices and the
// kernel's own files (/proc, /sys, ...) are written as they stand. Throws IoError.
void writeFile(const std::string& name, const Layout& layout, bool lineBreaks,
               LineEnd end = LineEnd::CrLf, LineJoin join = LineJoin::Space);

// Throws the IoError that writeFile would throw for `name` before it writes a byte, where that
// is sure already: no name, a folder, a folder that is not there. So that a long run need not
// compute its digits for a file it can never write; what only the write can tell (no room,
// no permission) it leaves to the write.
void checkBeforeWriting(const std::string& name);

// The same bytes to an open stream (standard output of the command line). Throws IoError.
void writeStream(std::FILE* stream, const Layout& layout, bool lineBreaks,
                 LineEnd end = LineEnd::CrLf, LineJoin join = LineJoin::Space);

// The same bytes to an open descriptor, where it stands: at its offset, never truncated or
// replaced (/dev/stdout, /dev/fd/3 on the command line). Throws IoError.
void writeDescriptor(int fd, const Layout& layout, bool lineBreaks, LineEnd end = LineEnd::CrLf,
                     LineJoin join = LineJoin::Space);

}  // namespace output

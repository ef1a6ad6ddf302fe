#pragma once

#include <cstdio>
#include <string>

#include "output/layout.h"

namespace output {

// The window's files end their lines with CR LF; the command line may ask for LF alone.
enum class LineEnd { CrLf, Lf };

// Writes the layout to the file `name`, each line ended by CR LF (or `end`), or with lineBreaks
// false each line but the last followed by one space and the last by the line end.
// A regular file is replaced only once the new contents are complete; on failure the old file
// stays as it was and nothing is left behind. Throws IoError.
void writeFile(const std::string& name, const Layout& layout, bool lineBreaks,
               LineEnd end = LineEnd::CrLf);

// The same bytes to an open stream (standard output of the command line). Throws IoError.
void writeStream(std::FILE* stream, const Layout& layout, bool lineBreaks,
                 LineEnd end = LineEnd::CrLf);

}  // namespace output

// SPDX-License-Identifier: MIT
// pi-digits: the compute command from the command line, writing what the window's file output
// writes (with LF line ends unless asked for CR LF), to standard output or to a file.
//
// The parts: app/options (the command line and its help), app/command_line_host (the compute
// command's host: progress line, output, reports), app/messages (what goes to standard error).

#include <cstdio>
#include <exception>
#include <new>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "app/command_line_host.h"
#include "app/messages.h"
#include "app/options.h"
#include "compute/compute_command.h"
#include "engine/available_memory.h"
#include "engine/pi_engine.h"
#include "output/file_output.h"
#include "output/io_error.h"

namespace {

// On several threads, blocks from 8 MiB on are mapped by themselves and go back to the system
// when freed. Left to itself, malloc raises that threshold to the largest block freed so far (up
// to 32 MiB: a product's transform, a number of the series) and then keeps every freed block
// below it in the heap of the thread that freed it, for that thread alone. Fixing it fixes the
// threshold for trimming a heap too, at 128 KiB unless set: every heap then gave its top back at
// once and met fresh pages again, and 10^6 places on fifteen threads took 1.7 times as long; a
// heap keeps up to 8 MiB at its top. Both together: at 10^7 places on fifteen threads the peak
// fell from 530 to 370 MiB and at 10^8 from 2.9 to 2.25 GiB, at the same speed or a little
// faster. On one thread the one heap serves again what it keeps, and mapping each block anew
// cost some 7 % of the time at 10^8 places for 4 % of the peak, so that stays as it is. The
// window sets its own thresholds (ui/heap.cpp).
void keepLargeBlocksApart(unsigned threads) {
#if defined(__GLIBC__)
  if (engine::threadsFor(app::kMaxPlaces, threads) > 1) {
    mallopt(M_MMAP_THRESHOLD, 8 << 20);
    mallopt(M_TRIM_THRESHOLD, 8 << 20);
  }
#else
  (void)threads;
#endif
}

}  // namespace

// Every step inside the handler, the parsing of the arguments too: a failed allocation anywhere
// ends in the one German message, never in an abort.
int main(int argc, char** argv) try {
  app::Options options;
  try {
    options = app::parseArguments(argc, argv);
  } catch (const app::UsageError& e) {
    return app::usageError(e.text);
  }
  if (options.text == app::Options::Text::Help) return app::printText(app::helpText());
  if (options.text == app::Options::Text::Version) return app::printText(app::versionText());

  keepLargeBlocksApart(options.threads);
  compute::State state;
  state.GroupSize = options.groupSize;
  engine::Verification verification;
  compute::RunOptions run;
  run.maxPlaces = app::kMaxPlaces;
  run.threads = options.threads;
  run.verification = options.verify ? &verification : nullptr;
  run.room = engine::memoryRoom();
  engine::setOutOfMemoryExit(app::outOfMemoryExit);
  app::CommandLineHost host(options);
  try {
    if (options.destination.kind == app::Destination::File) {
      output::checkBeforeWriting(options.destination.name);
    }
    compute::run(options.request, state, host, run);
  } catch (const output::IoError& e) {
    return app::fail(app::ioErrorText(options.destination, e));
  } catch (const std::exception& e) {
    return app::fail(e.what());
  }
  if (host.message()) return app::fail(*host.message());
  if (host.reportsOnly() && app::printText(host.reportText()) != 0) return 1;
  if (options.verify) {
    const engine::Verification& v = verification;
    std::fprintf(stderr,
                 "%s: verifiziert: die Hexadezimalstellen %lld bis %lld (%s) nach der "
                 "BBP-Formel stimmen mit dem berechneten Wert überein\n",
                 app::kProgram, static_cast<long long>(v.position + 1),
                 static_cast<long long>(v.position + 8), v.hex.c_str());
  }
  return 0;
} catch (const std::bad_alloc&) {
  return app::outOfMemory();
}

// SPDX-License-Identifier: MIT
// pi-digits: the compute command from the command line, writing what the window's file output
// writes (with LF line ends unless asked for CR LF), to standard output or to a file.
//
// The parts: app/options (the command line and its help), app/command_line_host (the compute
// command's host: progress line, output, reports), app/messages (what goes to standard error).

#include <cstdio>
#include <exception>
#include <new>

#include "app/command_line_host.h"
#include "app/messages.h"
#include "app/options.h"
#include "compute/compute_command.h"
#include "engine/available_memory.h"
#include "output/file_output.h"
#include "output/io_error.h"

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

#include "engine/pi_engine.h"

#include <sched.h>

#include <stdexcept>
#include <thread>

#include "engine/schedule.h"
#include "engine/tuning.h"
#include "engine/verify.h"

namespace engine {
namespace {

using detail::tuning::kInlinePlaces;
using detail::tuning::kThreadedPlaces;

unsigned availableCores() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    int n = CPU_COUNT(&set);
    if (n > 0) return static_cast<unsigned>(n);
  }
  unsigned n = std::thread::hardware_concurrency();
  return n > 0 ? n : 1;
}

class Reporter {
 public:
  explicit Reporter(const Progress& progress) : progress_(progress) {}
  void report(int percent) {
    if (percent <= last_) return;
    last_ = percent;
    if (progress_) progress_(percent);
  }

 private:
  const Progress& progress_;
  int last_ = -1;
};

}  // namespace

std::string computePiDigits(std::int64_t places, const Progress& progress, unsigned threads,
                            Verification* verification) {
  if (places < 0) throw std::invalid_argument("negative number of places");
  if (threads == 0) threads = availableCores();
  if (places < kThreadedPlaces) threads = 1;
  Reporter reporter(progress);
  reporter.report(0);
  detail::WorkMeter meter;
  detail::RunInfo info;
  auto verified = [&](std::string digits) {
    if (verification != nullptr) {
      verification->hex = detail::verifyWindow(info.window, threads);
      verification->position = info.window.position;
    }
    reporter.report(100);
    return digits;
  };
  if (places < kInlinePlaces) {
    return verified(detail::runDigits(places, 1, meter, detail::kGuardBits, &info));
  }
  return verified(detail::runDigitsWatched(places, threads, info,
                                           [&](int percent) { reporter.report(percent); }));
}

namespace {

std::string verificationText(std::int64_t position) {
  return "Prüfung fehlgeschlagen: die Hexadezimalstellen ab Stelle " +
         std::to_string(position + 1) +
         " nach der BBP-Formel weichen vom berechneten Wert ab, es wurde nichts ausgegeben";
}

}  // namespace

VerificationError::VerificationError(std::int64_t position)
    : std::runtime_error(verificationText(position)) {}

}  // namespace engine

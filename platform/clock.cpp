// Wall clock in centiseconds.
#include <chrono>

#include "platform/platform.h"

namespace {
// Counting from the process start keeps the 32-bit reading far from wrapping
// (497 days of one run) whatever the machine's uptime.
const std::chrono::steady_clock::time_point clock_epoch =
    std::chrono::steady_clock::now();
}  // namespace

unsigned ReadClock() {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - clock_epoch)
                      .count();
  return static_cast<unsigned>(ms / 10);
}

// Console colours and the interrupt signal.
#include <csignal>

#include "platform/platform.h"

const char* PlatformReverseVideo() { return "\033[7m"; }
const char* PlatformNormalVideo() { return "\033[0m"; }

void PlatformIgnoreInterrupt() { std::signal(SIGINT, SIG_IGN); }

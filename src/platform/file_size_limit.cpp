/*
 * Sets SIGXFSZ to be ignored, a disposition that all threads of the process share.
 */
#include "platform/file_size_limit.h"

#include <signal.h>

namespace vvd::platform {

void TreatFileSizeLimitAsWriteError() noexcept {
  struct sigaction action {};
  action.sa_handler = SIG_IGN;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGXFSZ, &action, nullptr);
}

}  // namespace vvd::platform

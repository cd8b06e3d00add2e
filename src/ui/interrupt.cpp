#include "ui/interrupt.hpp"

#include "conversion/writer.hpp"
#include "platform/process.hpp"

namespace qbd::ui {
namespace {

// Removes the files (async-signal-safe), then ends the program as the signal
// would have.
void OnInterrupt(int signal) {
  RemovePendingTemporaryFiles();
  platform::EndAsInterrupted(signal);
}

}  // namespace

void RemoveTemporaryFileOnInterrupt() {
  // One of the others arriving meanwhile waits until this one has ended the
  // program, so the handler never runs twice at once.
  platform::OnInterrupt(OnInterrupt, {.keepIgnored = true, .oneAtATime = true});
}

}  // namespace qbd::ui

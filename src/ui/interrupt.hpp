#pragma once
// What the window does when it is told to end (Ctrl-C in its terminal, a kill,
// the end of the session) while a document is being written.

namespace qbd::ui {

// From now on SIGINT, SIGTERM and SIGHUP first remove the temporary file of a
// document being written, if any, and then end the program as the signal
// would have. A signal that the program was started to ignore (nohup) stays
// ignored.
void RemoveTemporaryFileOnInterrupt();

}  // namespace qbd::ui

// How the process meets its surroundings: descriptors it was started without,
// readers that go away, and the signals that ask it to stop.
#ifndef ARLIMAT_PLATFORM_SIGNALS_H_
#define ARLIMAT_PLATFORM_SIGNALS_H_

#include <cstdint>

namespace platform {

// Opens /dev/null on each of descriptors 0, 1 and 2 that is not open, so that
// no file opened later (a base opened for writing) takes the console's number.
void OpenMissingStandardDescriptors();

// Ignores SIGPIPE and SIGXFSZ: a console reader that goes away or a log at the
// file-size limit makes a write fail, never ends the run.
void IgnoreBrokenOutput();

// Catches SIGINT, SIGTERM and SIGHUP, each unless it was ignored at start (as
// nohup leaves SIGHUP), so that they only ask the run to stop. A caught signal
// cuts a sleep short.
void CatchStopSignals();

// The first stop signal caught so far, or 0; what Os::StopRequest gives.
int StopSignal();

// Waits `ms` milliseconds (not at all for ms <= 0) unless a stop signal is
// caught before or during the wait, which ends it at once; what Os::SleepMs
// does. True when a stop stands as it returns.
bool SleepUnlessStopped(int64_t ms);

// Blocks (true) or unblocks the stop signals for the calling thread: a thread
// started while they are blocked starts with them blocked, so a stop always
// reaches the run's own thread and cuts its lock wait short. Nothing on
// Windows, whose console events come on a thread of their own.
void BlockStopSignals(bool block);

// Whether a thread may end before the process does: not in the Windows
// build, where under Wine a thread that ends while the process exits can
// bring the exit down (killed, or a crash in the runtime), so a thread with
// nothing more to do waits there for the process's end.
extern const bool kThreadsMayEnd;

// Raises the soft limit of open descriptors to the hard one, where the
// system allows it, and makes room in the process's table for the first
// thousands; to be called before any thread starts. Nothing on Windows.
void RaiseDescriptorLimit();

}  // namespace platform

#endif  // ARLIMAT_PLATFORM_SIGNALS_H_

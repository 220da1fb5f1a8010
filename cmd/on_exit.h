#pragma once

#include <exception>

namespace tarvex::cmd {

// The last-resort handler: reports a failure that escaped a command on the
// main task (reason and stack trace on standard output, or the trace in a
// crash-log file in the production environment).
void onExit(const std::exception_ptr& failure);

// Fatal signals get a handler on an alternate stack that writes the reason
// line (and the stack outside the production environment) and exits 1.
void InstallCrashSignalHandlers();
// Tells the signal handler which environment it reports in.
void SetCrashEnvironmentIsProd(bool prod);

}  // namespace tarvex::cmd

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

// SIGINT and SIGTERM get a handler that removes the temporary file of a write
// under way (result.json, the profiles file, the netrc, the template) and
// then ends the process by the signal, with its usual status.
void InstallStopSignalHandlers();

}  // namespace tarvex::cmd

// The process side of razud-host: the stop signals, broken pipes, the file size signal, the
// process id and the terminal.
#pragma once

namespace razud::host::os {

// Blocks SIGINT and SIGTERM in the calling thread (and the threads it starts later).
void blockStopSignals();
// Waits up to timeoutMs for SIGINT or SIGTERM (blocked before); the signal, or 0.
int waitStopSignal(int timeoutMs);
// Ignores SIGPIPE: a peer that goes away must not take the process with it.
void ignoreBrokenPipes();
// Ignores SIGXFSZ: a write past the process's file size limit (ulimit -f) then fails with
// EFBIG, which its caller reports, instead of ending the process.
void ignoreFileSizeSignal();

long processId();
bool standardInputIsTerminal();

}  // namespace razud::host::os

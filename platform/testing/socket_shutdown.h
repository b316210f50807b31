// Shuts a descriptor down both ways, for the tests' fault-injecting sockets library: its own
// exported names (socket, shutdown, ...) clash with the system's socket header, so the one
// system call it makes itself lives in a file of its own.
#pragma once

void faultShutDown(int fd);

/*
 * Ends both directions but leaves the descriptor open, for its owner to close.
 */
#include "platform/testing/socket_shutdown.h"

#include <sys/socket.h>

void faultShutDown(int fd) { ::shutdown(fd, SHUT_RDWR); }

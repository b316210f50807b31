/* Opens a link to the host and ends the process with it still open, so that the kernel's
 * clean-up runs from the loader as the process ends.
 *   exit_with_open_link SETTINGS_FILE PORT */
#include <stdio.h>
#include <string.h>

#include "razud32/razud32.h"

int main(int argc, char **argv) {
  RzServerDescription d;
  RzLink link;
  RzStatus status;
  if (argc != 3) return 2;
  status = RzUseSettingsFile(argv[1]);
  if (status != 0) {
    printf("RzUseSettingsFile: %u\n", (unsigned)status);
    return 3;
  }
  memset(&d, 0, sizeof d);
  memset(&link, 0, sizeof link);
  d.protocol = RZ_PROTOCOL_TCP;
  strcpy(d.host, "127.0.0.1");
  snprintf(d.port, sizeof d.port, "%s", argv[2]);
  status = na_OpenServer(&d, &link);
  if (status != 0) {
    printf("na_OpenServer: %u\n", (unsigned)status);
    return 4;
  }
  return 0;
}

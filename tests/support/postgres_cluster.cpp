// The test run's PostgreSQL cluster, as CTest's "postgres" fixture: `start FILE` starts one and
// writes where it is to FILE, `stop FILE` stops and removes it. The PostgreSQL tests of the run
// take fresh databases of it instead of each program starting a server of its own. When no
// server can run, start says why and still succeeds: the tests then skip as they would alone.
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/testing/postgres_server.h"

int main(int argc, char** argv) {
  if (argc != 3 || (std::strcmp(argv[1], "start") != 0 && std::strcmp(argv[1], "stop") != 0)) {
    std::fprintf(stderr, "usage: %s start|stop LOCATION-FILE\n", argv[0]);
    return 2;
  }
  const std::string location = argv[2];
  if (std::strcmp(argv[1], "stop") == 0) {
    razud::testing::PostgresServer::stopForRun(location);
    return 0;
  }
  std::string problem;
  if (!razud::testing::PostgresServer::startForRun(location, &problem)) {
    std::printf("no PostgreSQL cluster for the run (each test program tries its own): %s\n",
                problem.c_str());
    return 0;
  }
  std::printf("PostgreSQL cluster for the run started (%s)\n", location.c_str());
  return 0;
}

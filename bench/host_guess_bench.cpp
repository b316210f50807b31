// Password guessing against database opens: 16 sessions open SALES with wrong passwords for
// three seconds, each guess a new password. Printed per setting: guesses answered per second and
// password hashes computed per second (each costs a PBKDF2 of every password of the database),
// first with the throttle and the hash bound out of the way (as a host without them), then with
// the default settings.
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "wire/byte_codec.h"
#include "host/request_handler.h"
#include "host/common/password_hash.h"
#include "host/store/tools.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

void run(const char* title, const std::string& dir, uint32_t freeGuesses, int hashes) {
  razud::host::HostConfig config;
  config.dataDir = dir;
  config.freeGuesses = freeGuesses;
  config.concurrentHashes = hashes;
  auto service = razud::host::makeDatabaseService(config);
  std::atomic<bool> stop{false};
  std::atomic<long> guesses{0};
  unsigned long hashesBefore = razud::host::passwordChecksComputed();
  std::vector<std::thread> threads;
  for (int t = 0; t < 16; ++t) {
    threads.emplace_back([&, t] {
      razud::host::SessionInfo info;
      info.connectionNumber = t + 1;
      info.peerAddress = "127.0.0.1";
      auto session = service->newSession(info);
      Bytes reply(65535);
      for (int i = 0; !stop.load(); ++i) {
        Bytes open(138, ' ');
        std::memcpy(open.data() + 2, "SALES;", 6);
        char password[16];
        std::snprintf(password, sizeof password, "G%02d%04d;", t, i % 10000);
        std::memcpy(open.data() + 128, password, 8);
        razud::storeLe16(open.data() + 136, 5);
        razud::ByteWriter w(reply.data(), reply.size());
        session->handle(1170, open.data(), open.size(), w);
        guesses.fetch_add(1);
      }
    });
  }
  auto start = Clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(3));
  stop.store(true);
  for (auto& t : threads) t.join();
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  // Every wrong guess hashes it once per password of the database (2 in SALES).
  double computed = static_cast<double>(razud::host::passwordChecksComputed() - hashesBefore);
  std::printf("%-36s %12.1f answers/s %8.1f guesses checked/s %8.1f hashes/s\n", title,
              guesses.load() / seconds, computed / 2 / seconds, computed / seconds);
}

}  // namespace

int main() {
  char pattern[] = "/tmp/razud-guess-bench-XXXXXX";
  std::string dir = mkdtemp(pattern);
  std::string error;
  if (razud::host::store::writeSampleDatabase(dir, 10, 10, 10, &error) != 0) {
    std::fprintf(stderr, "sample: %s\n", error.c_str());
    return 1;
  }
  run("no throttle, 16 hashes at once", dir, 1000000, 16);
  run("default throttle, 2 hashes at once", dir, razud::host::HostConfig{}.freeGuesses,
      razud::host::HostConfig{}.concurrentHashes);
  std::filesystem::remove_all(dir);
  return 0;
}

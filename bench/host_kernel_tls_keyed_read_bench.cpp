// Keyed reads (GetDBRec mode 7 on CUSTOMERS of the sample database) through the kernel against
// razud-host on loopback, over plain TCP (the built-in sockets) and over TLS (librazud32-tls
// and Tls=1, certificates made here), and the ratio of the two. The connection and its
// handshake are timed apart from the reads.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/lifecycle.h"
#include "host/common/logger.h"
#include "host/server/server.h"
#include "host/store/service.h"
#include "host/store/tools.h"
#include "razud32/database.h"
#include "razud32/netaccess.h"
#include "tests/support/test_certificates.h"
#include "transport/socket_binding.h"

namespace {

using Clock = std::chrono::steady_clock;

// Customer numbers run from 1 to 1000. Both the sample database and the key formula in run use
// this constant, so every key built there names a customer that was written.
constexpr int kCustomers = 1000;
constexpr int kRounds = 9;
constexpr int kCallsPerRound = 2000;
constexpr int kConnects = 50;

struct Result {
  double connectUs = 0;  // median open and close of a link
  double bestUs = 0;     // fastest round, per read
  double medianUs = 0;   // median round, per read
};

// Takes its argument by value, so the caller's order survives the sort. An even count yields the
// upper of the two middle values: 50 connects give v[25], while 9 rounds give the true middle,
// v[4].
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

bool openLink(uint16_t port, RzLink* link) {
  RzServerDescription d{};
  d.protocol = RZ_PROTOCOL_TCP;
  std::snprintf(d.host, sizeof d.host, "localhost");
  std::snprintf(d.port, sizeof d.port, "%u", port);
  RzStatus rc = na_OpenServer(&d, link);
  if (rc != 0) std::fprintf(stderr, "na_OpenServer: %u\n", rc);
  return rc == 0;
}

// Runs the reads with the kernel bound to the sockets library the settings file names.
Result run(const std::string& settingsFile, uint16_t port) {
  Result r;
  // main calls run twice in one process with different settings files, so the previous sockets
  // binding is ended before the new settings are read.
  WSOCK_Terminate();
  razud::core::reinitialise(settingsFile);
  std::vector<double> connects;
  for (int i = 0; i < kConnects; ++i) {
    RzLink link{-1, 0};
    auto start = Clock::now();
    // An all-zero Result is the failure signal: main treats a medianUs of 0 as a missing
    // measurement and exits with 1.
    if (!openLink(port, &link)) return {};
    int32_t reserved = 0;
    na_CloseServer(link.index, &reserved);
    // The clock is read after the close, so each sample covers both the open and the close.
    connects.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  r.connectUs = median(connects);

  // The reads use one further link, opened outside any timed section.
  RzLink link{-1, 0};
  if (!openLink(port, &link)) return {};
  char base[] = "  SALES;";
  const int16_t openMode = 5, keyed = 7;
  int16_t status[21] = {};
  if (ra_OpenDB(&link, base, "READER;", &openMode, status) != 0 || status[0] != 0) {
    std::fprintf(stderr, "open of SALES failed: %d\n", status[0]);
    return {};
  }
  std::vector<double> rounds;
  uint8_t record[4096];
  // A key is "C" and seven digits, 8 bytes without the terminator.
  const uint16_t keyLength = 8;
  for (int round = 0; round < kRounds; ++round) {
    auto start = Clock::now();
    for (int i = 0; i < kCallsPerRound; ++i) {
      char key[16];
      // 397 shares no factor with 1000, so 1000 successive calls reach each customer once, in
      // scattered order: C0000001, C0000398, C0000795, C0000192. A round of 2000 reads covers them
      // all twice. Formatting the key is part of the timed loop.
      std::snprintf(key, sizeof key, "C%07d", (i * 397) % kCustomers + 1);
      if (ra_GetDBRec(&link, base, "CUSTOMERS;", &keyed, status, "@;", record, &keyLength, key) != 0 ||
          status[0] != 0) {
        std::fprintf(stderr, "keyed read failed: %d\n", status[0]);
        return {};
      }
    }
    rounds.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count() /
                     kCallsPerRound);
  }
  int32_t reserved = 0;
  na_CloseServer(link.index, &reserved);
  // Any failed read has already returned, so rounds holds kRounds entries here and the iterator
  // can be dereferenced.
  r.bestUs = *std::min_element(rounds.begin(), rounds.end());
  r.medianUs = median(rounds);
  return r;
}

// razud-host over the sample database, plain or with Tls=1.
class Host {
 public:
  Host(const std::string& dir, const razud::testing::CertificateFiles* tls) {
    // Port 0 lets the system pick a free port, which callers then get from port().
    config_.port = 0;
    config_.dataDir = config_.filesDir = config_.logDir = dir;
    if (tls != nullptr) {
      config_.tls = true;
      config_.tlsCertificate = tls->certificate;
      config_.tlsKey = tls->key;
    }
    // The server gets a plain pointer to the service, and both get the logger. Members are
    // destroyed in reverse order of declaration, so server_ goes before the service, logger and
    // configuration declared ahead of it.
    service_ = std::make_unique<razud::host::store::Service>(config_, &logger_);
    server_ = std::make_unique<razud::host::Server>(config_, service_.get(), logger_);
    ok_ = server_->start().empty();
    if (ok_) thread_ = std::thread([this] { server_->run(); });
  }
  ~Host() {
    if (ok_) {
      // run() occupies the thread until stop() is called, so joining first would hang, and
      // destroying a joinable std::thread would terminate the program.
      server_->stop();
      thread_.join();
    }
  }
  bool ok() const { return ok_; }
  uint16_t port() const { return server_->port(); }

 private:
  razud::host::HostConfig config_;
  razud::host::Logger logger_{[](std::string_view) {}};
  std::unique_ptr<razud::host::store::Service> service_;
  std::unique_ptr<razud::host::Server> server_;
  std::thread thread_;
  bool ok_ = false;
};

// The temporary stream is closed at the end of the statement, so the text is on file before run
// reads the settings.
void write(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

}  // namespace

int main() {
  char pattern[] = "/tmp/razud_bench_tls_XXXXXX";
  const char* made = ::mkdtemp(pattern);
  if (made == nullptr) return 1;
  std::string dir = made;
  std::string error;
  if (razud::host::store::writeSampleDatabase(dir, kCustomers, 200, 2000, &error) != 0) {
    std::fprintf(stderr, "sample database not written: %s\n", error.c_str());
    return 1;
  }
  Result plain, tls;
  {
    razud::testing::TestAuthority authority(dir, "bench");
    // The certificate carries the same name that openLink dials, localhost.
    razud::testing::CertificateFiles certificate = authority.issue("localhost", "DNS:localhost");
    std::string plainIni = dir + "/plain.ini", tlsIni = dir + "/tls.ini";
    write(plainIni, "[Winsock]\nLibrary=WINSOCK.DLL\n");
    write(tlsIni, std::string("[Winsock]\nLibrary=") + RAZUD_TLS_SOCKETS + "\n[Tls]\nCaFile=" +
                      authority.certificateFile() + "\n");
    {
      // The scope ends this host before the TLS one starts on the same directory, so the two never
      // compete. If a host doesn't start, its Result stays zero.
      Host host(dir, nullptr);
      if (host.ok()) plain = run(plainIni, host.port());
    }
    {
      Host host(dir, &certificate);
      if (host.ok()) tls = run(tlsIni, host.port());
    }
    // Ends the TLS binding while the certificate files its settings point to still exist.
    WSOCK_Terminate();
  }
  std::filesystem::remove_all(dir);

  std::printf("keyed reads through the kernel (GetDBRec mode 7, CUSTOMERS of SALES), loopback,\n"
              "%d rounds of %d reads; connect = median na_OpenServer + na_CloseServer of %d\n",
              kRounds, kCallsPerRound, kConnects);
  std::printf("            fastest round   median round   reads/s (median)   connect\n");
  // Reads per second come from the median round: 50 us a read prints as 20000. A failed run prints
  // 0 instead of dividing by zero.
  auto row = [](const char* name, const Result& r) {
    std::printf("%-10s  %8.2f us     %8.2f us     %10.0f      %8.0f us\n", name, r.bestUs, r.medianUs,
                r.medianUs > 0 ? 1e6 / r.medianUs : 0.0, r.connectUs);
  };
  row("plain", plain);
  row("TLS", tls);
  if (plain.medianUs > 0 && tls.medianUs > 0) {
    std::printf("TLS / plain: reads %.2fx (median), %.2fx (fastest); connect %.2fx\n",
                tls.medianUs / plain.medianUs, tls.bestUs / plain.bestUs, tls.connectUs / plain.connectUs);
  }
  return plain.medianUs > 0 && tls.medianUs > 0 ? 0 : 1;
}

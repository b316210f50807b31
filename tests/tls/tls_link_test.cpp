// The kernel over librazud32-tls against razud-host with Tls=1, both in this process on
// loopback, with certificates made here: a verified link through a port move that opens SALES,
// reads records and moves a file; and every refusal (untrusted authority, wrong name, expired
// certificate, each side speaking the other protocol, a host that never finishes the handshake)
// ends at once with a message that says which.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/common/logger.h"
#include "host/server/server.h"
#include "host/store/service.h"
#include "host/store/tools.h"
#include "razud32/database.h"
#include "platform/dynamic_library.h"
#include "razud32/netaccess.h"
#include "tests/support/scratch.h"
#include "tests/support/wire_fixture.h"
#include "tests/support/test_certificates.h"
#include "platform/testing/test_sockets.h"
#include "transport/socket_binding.h"

namespace razud::testing {
namespace {

using Clock = std::chrono::steady_clock;

// What every test here shares: the authorities, the certificates and the sample database.
struct Material {
  ScratchDir dir;
  std::unique_ptr<TestAuthority> authority;
  std::unique_ptr<TestAuthority> stranger;  // an authority the client does not trust
  CertificateFiles good, expired, otherName;
  std::string dataDir;
  Material() {
    authority = std::make_unique<TestAuthority>(dir.path(), "trusted");
    stranger = std::make_unique<TestAuthority>(dir.path(), "stranger");
    good = authority->issue("localhost", "DNS:localhost,IP:127.0.0.1");
    expired = authority->issue("expired", "DNS:localhost,IP:127.0.0.1", -2 * 86400, -86400);
    otherName = authority->issue("other", "DNS:db.example.org");
    dataDir = dir.path() + "/data";
    std::string error;
    std::filesystem::create_directory(dataDir);
    if (host::store::writeSampleDatabase(dataDir, 40, 10, 50, &error) != 0) {
      throw std::runtime_error(error);
    }
  }
};

Material& material() {
  static Material* m = new Material();
  return *m;
}

// razud-host's server and database service over the sample database.
class Host {
 public:
  Host(bool tls, const CertificateFiles& certificate, bool movePort = false) {
    config_.address = "127.0.0.1";
    config_.port = 0;
    config_.dataDir = material().dataDir;
    config_.filesDir = files_.path();
    config_.requestTimeoutMs = 1000;
    if (movePort) config_.movePort = freeLoopbackPort();
    config_.tls = tls;
    config_.tlsCertificate = certificate.certificate;
    config_.tlsKey = certificate.key;
    service_ = std::make_unique<host::store::Service>(config_, &logger_);
    server_ = std::make_unique<host::Server>(config_, service_.get(), logger_);
    std::string error = server_->start();
    if (!error.empty()) throw std::runtime_error(error);
    thread_ = std::thread([this] { server_->run(); });
  }
  ~Host() {
    server_->stop();
    thread_.join();
  }
  uint16_t port() const { return server_->port(); }
  const std::string& filesDir() const { return files_.path(); }
  // Waits up to a second for a log line holding text (the session thread may still be writing).
  bool logged(const std::string& text) {
    for (int i = 0; i < 100; ++i) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const std::string& line : log_) {
          if (line.find(text) != std::string::npos) return true;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

 private:
  ScratchDir files_;
  host::HostConfig config_;
  std::mutex mutex_;
  std::vector<std::string> log_;
  host::Logger logger_{[this](std::string_view line) {
    std::lock_guard<std::mutex> lock(mutex_);
    log_.emplace_back(line);
  }};
  std::unique_ptr<host::store::Service> service_;
  std::unique_ptr<host::Server> server_;
  std::thread thread_;
};

// The kernel bound to the TLS library (or the built-in sockets) with these settings.
class Client {
 public:
  explicit Client(const std::string& settings) : settings_(settings) { WSOCK_Terminate(); }
  ~Client() {
    if (opened_) {
      int32_t reserved = 0;
      na_CloseServer(link_.index, &reserved);
    }
    WSOCK_Terminate();
  }
  RzStatus open(const std::string& host, uint16_t port) {
    RzServerDescription d{};
    d.protocol = RZ_PROTOCOL_TCP;
    std::snprintf(d.host, sizeof d.host, "%s", host.c_str());
    std::snprintf(d.port, sizeof d.port, "%u", port);
    RzStatus rc = na_OpenServer(&d, &link_);
    opened_ = rc == 0;
    return rc;
  }
  // The process's last socket error as na_GetServerMsg words it.
  static std::string message() {
    char text[RZ_SERVER_MSG_SIZE] = {};
    char text2[RZ_SERVER_MSG_SIZE] = {};
    na_GetServerMsg(-1, text, text2);
    return text;
  }
  RzLink& link() { return link_; }

 private:
  KernelSettings settings_;
  RzLink link_{-1, 0};
  bool opened_ = false;
};

std::string tlsSettings(const std::string& tlsSection) {
  return std::string("[Winsock]\nLibrary=") + RAZUD_TLS_SOCKETS + "\n[Tls]\n" + tlsSection;
}

std::string trusting(const TestAuthority& authority, const std::string& more = "") {
  return tlsSettings("CaFile=" + authority.certificateFile() + "\n" + more);
}

TEST(TlsLink, OpensSalesReadsRecordsAndMovesAFileThroughAPortMove) {
  Host host(true, material().good, /*movePort=*/true);
  Client client(trusting(*material().authority));
  ASSERT_EQ(client.open("localhost", host.port()), 0u) << Client::message();
  EXPECT_TRUE(host.logged("(moved)"));

  char base[] = "  SALES;";
  const int16_t readMode = 5;
  int16_t status[21] = {};
  ASSERT_EQ(ra_OpenDB(&client.link(), base, "READER;", &readMode, status), 0u);
  ASSERT_EQ(status[0], 0);
  const int16_t serial = 2;
  const uint16_t noArgument = 0;
  std::vector<std::string> customers;
  for (int i = 0; i < 3; ++i) {
    uint8_t record[4096] = {};
    ASSERT_EQ(ra_GetDBRec(&client.link(), base, "CUSTOMERS;", &serial, status, "CUSTNO;", record,
                          &noArgument, ""),
              0u);
    ASSERT_EQ(status[0], 0);
    customers.emplace_back(reinterpret_cast<char*>(record), 8);
  }
  EXPECT_NE(customers[0], customers[1]);

  // A file to the host and back: the transfer dialogue runs inside the session too.
  ScratchDir local;
  std::string data(200000, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + i / 251);
  std::string sent = local.write("out.bin", data);
  int16_t toHost = 101, fromHost = 100;
  ASSERT_EQ(na_CopyFile(&client.link(), &toHost, sent.c_str(), "copy.bin"), 0u);
  ASSERT_EQ(na_CopyFile(&client.link(), &fromHost, local.file("back.bin").c_str(), "copy.bin"), 0u);
  std::ifstream back(local.file("back.bin"), std::ios::binary);
  std::stringstream got;
  got << back.rdbuf();
  EXPECT_TRUE(got.str() == data);
}

TEST(TlsLink, ADottedAddressIsCheckedAgainstTheCertificatesAddresses) {
  Host host(true, material().good);
  Client client(trusting(*material().authority));
  EXPECT_EQ(client.open("127.0.0.1", host.port()), 0u) << Client::message();
}

struct Refusal {
  const char* name;
  bool hostTls;
  const CertificateFiles* certificate;
  std::string settings;
  RzStatus status;
  const char* message;   // in na_GetServerMsg's text
  const char* hostLog;   // in the host's log
};

TEST(TlsLink, EveryRefusalEndsAtOnceAndSaysWhy) {
  Material& m = material();
  const Refusal cases[] = {
      {"authority not trusted", true, &m.good, trusting(*m.stranger), 1,
       "WinSock Error 12001: TLS: the host's certificate is not signed by a trusted authority",
       "TLS handshake failed"},
      {"certificate names another host", true, &m.otherName, trusting(*m.authority), 1,
       "WinSock Error 12002: TLS: the host's certificate does not name the host connected to",
       "TLS handshake failed"},
      {"VerifyHost names another host", true, &m.good,
       trusting(*m.authority, "VerifyHost=db.example.org\n"), 1, "WinSock Error 12002",
       "TLS handshake failed"},
      {"certificate expired", true, &m.expired, trusting(*m.authority), 1,
       "WinSock Error 12003: TLS: the host's certificate has expired", "TLS handshake failed"},
      {"TLS client, plain host", false, &m.good, trusting(*m.authority), 1,
       "WinSock Error 12004: TLS: the host does not speak TLS", "bad greeting"},
      {"plain client, TLS host", true, &m.good, "[Winsock]\nLibrary=WINSOCK.DLL\n", 58, "",
       "refused: the client does not speak TLS"},
      {"CaFile missing", true, &m.good, tlsSettings("CaFile=" + m.dir.file("none.pem") + "\n"), 1,
       "WinSock Error 12006: TLS: CaFile of section Tls cannot be read", ""},
  };
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.name);
    Host host(c.hostTls, *c.certificate);
    Client client(c.settings);
    Clock::time_point start = Clock::now();
    EXPECT_EQ(client.open("localhost", host.port()), c.status);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
    EXPECT_NE(Client::message().find(c.message), std::string::npos) << Client::message();
    if (*c.hostLog != '\0') {
      EXPECT_TRUE(host.logged(c.hostLog)) << c.hostLog;
    }
  }
}

// A listener that accepts and never answers: the handshake gives up after HandshakeTimeout.
TEST(TlsLink, AHostThatNeverAnswersTheHandshakeTimesOut) {
  SilentListener listener;
  ASSERT_NE(listener.port(), 0);
  Client client(trusting(*material().authority, "HandshakeTimeout=1\n"));
  Clock::time_point start = Clock::now();
  EXPECT_EQ(client.open("localhost", listener.port()), 1u);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(4));
  EXPECT_NE(Client::message().find("WinSock Error 10060: Connection timed out"), std::string::npos)
      << Client::message();
}

// The library's time-limited functions, which the kernel binds when it keeps time limits:
// a connect within a limit runs the handshake too, and a wait for the host's answer ends when
// a whole record has come (the greeting answer) or the time has passed (nothing more comes).
TEST(TlsLink, TimeLimitedConnectAndWaitSeeWholeRecords) {
  Host host(true, material().good);
  ScratchDir dir;
  std::string ini = dir.write("RAZUD32.INI", trusting(*material().authority));
  platform::LibraryHandle lib = platform::loadLibrary(RAZUD_TLS_SOCKETS);
  ASSERT_NE(lib, nullptr);
  auto settingsFile = reinterpret_cast<int (*)(const char*)>(platform::librarySymbol(lib, "RzSocketsSettingsFile"));
  auto startup = reinterpret_cast<RzWsaStartupFn>(platform::librarySymbol(lib, "WSAStartup"));
  auto cleanup = reinterpret_cast<RzWsaCleanupFn>(platform::librarySymbol(lib, "WSACleanup"));
  auto makeSocket = reinterpret_cast<RzSocketFn>(platform::librarySymbol(lib, "socket"));
  auto connectWithin = reinterpret_cast<int (*)(RzSocket, const void*, int, int32_t)>(
      platform::librarySymbol(lib, "RzConnectWithin"));
  auto waitSocket = reinterpret_cast<int (*)(RzSocket, int, int32_t)>(platform::librarySymbol(lib, "RzWaitSocket"));
  auto sendFn = reinterpret_cast<RzSendFn>(platform::librarySymbol(lib, "send"));
  auto recvFn = reinterpret_cast<RzRecvFn>(platform::librarySymbol(lib, "recv"));
  auto closeFn = reinterpret_cast<RzCloseSocketFn>(platform::librarySymbol(lib, "closesocket"));
  ASSERT_TRUE(settingsFile && startup && makeSocket && connectWithin && waitSocket && sendFn && recvFn && closeFn);
  settingsFile(ini.c_str());
  RzWsaData data{};
  ASSERT_EQ(startup(0x0101, &data), 0);
  RzSocket s = makeSocket(2, 1, 6);
  // family 2, the port and 127.0.0.1 in network byte order
  const uint16_t port = host.port();
  uint8_t address[16] = {2, 0, static_cast<uint8_t>(port >> 8), static_cast<uint8_t>(port), 127, 0, 0, 1};
  ASSERT_EQ(connectWithin(s, address, 16, 3000), 0);
  uint8_t greeting[12] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0};
  ASSERT_EQ(sendFn(s, reinterpret_cast<char*>(greeting), 12, 0), 12);
  EXPECT_EQ(waitSocket(s, 0, 3000), 1);
  char answer[12 + 12];  // greeting answer and server status block
  int got = 0;
  while (got < 24) {
    int n = recvFn(s, answer + got, 24 - got, 0);
    ASSERT_GT(n, 0);
    got += n;
  }
  Clock::time_point start = Clock::now();
  EXPECT_EQ(waitSocket(s, 0, 200), 0);
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(150));
  EXPECT_EQ(closeFn(s), 0);
  cleanup();
  platform::freeLibrary(lib);
}

// The host side of the same: a client that starts a handshake and stops is dropped within the
// request time limit, and the host's settings are checked before it listens.
TEST(TlsHost, AStalledHandshakeIsDroppedWithinTheRequestTimeLimit) {
  Host host(true, material().good);
  int fd = connectLoopback(host.port());
  ASSERT_GE(fd, 0);
  const char start[] = {0x16, 0x03, 0x01};
  ASSERT_EQ(sendSome(fd, start, sizeof start), 3);
  char byte;
  Clock::time_point begun = Clock::now();
  EXPECT_LE(receiveSome(fd, &byte, 1), 0);  // closed by the host
  EXPECT_LT(Clock::now() - begun, std::chrono::seconds(5));
  EXPECT_TRUE(host.logged("TLS handshake failed: handshake not complete in time"));
  closeSocket(fd);
}

TEST(TlsHost, AKeyFileOthersCanReadIsWarnedAbout) {
  Material& m = material();
  CertificateFiles loose = m.authority->issue("loose", "DNS:localhost");
  std::filesystem::permissions(loose.key, std::filesystem::perms::others_read,
                               std::filesystem::perm_options::add);
  Host host(true, loose);
  EXPECT_TRUE(host.logged("warning: TlsKey " + loose.key + " can be read by other users"));
  Host tight(true, m.good);
  EXPECT_FALSE(tight.logged("warning: TlsKey"));
}

TEST(TlsHost, CertificateAndKeyAreCheckedAtStart) {
  Material& m = material();
  struct Case {
    const char* name;
    CertificateFiles files;
    const char* error;
  } cases[] = {
      {"missing certificate", {m.dir.file("none.pem"), m.good.key}, "[Server] TlsCertificate="},
      {"key of another certificate", {m.good.certificate, m.expired.key}, "does not belong to"},
      {"missing key", {m.good.certificate, m.dir.file("none.key")}, "[Server] TlsKey="},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      Host host(true, c.files);
      ADD_FAILURE() << "started";
    } catch (const std::exception& e) {
      EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace razud::testing

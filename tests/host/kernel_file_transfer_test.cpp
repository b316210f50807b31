// na_CopyFile against a razud-host server in this process: round trips in binary and text mode,
// refusals, local file failures and connections killed in the middle of a transfer. Neither a
// refused nor a broken transfer may change the local file or leave a partial file behind, and
// the link stays usable after a refusal.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "core/link_table.h"
#include "platform/local_file.h"
#include "platform/user_interface.h"
#include "razud32/database.h"
#include "razud32/diagnostics.h"
#include "razud32/netaccess.h"
#include "tests/host/running_server.h"
#include "tests/support/local_file_fault.h"
#include "tests/support/scratch.h"
#include "platform/testing/test_sockets.h"
#include "platform/testing/test_system.h"

namespace razud::host::testing {
namespace {

namespace fs = std::filesystem;

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

void writeFile(const std::string& path, const std::string& contents) {
  std::ofstream(path, std::ios::binary) << contents;
}

// Every name in a folder (to see that no temporary file stayed behind).
std::vector<std::string> namesIn(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Bytes of every value, a line end here and there: CR LF pairs and lone CRs, but no lone LF,
// so a text round trip gives the same bytes back.
std::string textWithoutLoneFeeds(size_t n) {
  std::string s;
  uint32_t x = 12345;
  while (s.size() < n) {
    x = x * 1103515245u + 12345u;
    uint8_t c = static_cast<uint8_t>(x >> 16);
    if (c == '\n') c = 'n';
    if (c == '\r' && s.size() + 1 < n && (x & 0x100) != 0) {
      s += "\r\n";
      continue;
    }
    s.push_back(static_cast<char>(c));
  }
  s.resize(n);
  if (!s.empty() && s.back() == '\n') s.back() = 'n';  // resize may have cut a pair
  return s;
}

std::string binaryPattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  return s;
}

// What text mode makes of a file sent: CR LF becomes LF.
std::string asSent(const std::string& local) {
  std::string out;
  for (size_t i = 0; i < local.size(); ++i) {
    if (local[i] == '\r' && i + 1 < local.size() && local[i + 1] == '\n') continue;
    out.push_back(local[i]);
  }
  return out;
}

class TransferLink : public ::testing::Test {
 protected:
  void start(bool scramble = false) {
    HostConfig config = testConfig();
    config.scramble = scramble;
    server_ = std::make_unique<RunningServer>(config);
    ASSERT_EQ(open(), 0u);
  }
  RzStatus open() {
    RzServerDescription d{};
    d.protocol = RZ_PROTOCOL_TCP;
    std::strcpy(d.host, "127.0.0.1");
    std::snprintf(d.port, sizeof d.port, "%u", server_->port());
    RzStatus rc = na_OpenServer(&d, &link_);
    opened_ = rc == 0;
    return rc;
  }
  void TearDown() override {
    platform::setUserInterface(nullptr);
    platform::localFileCalls() = platform::systemLocalFileCalls();
    if (opened_) {
      int32_t reserved = 0;
      na_CloseServer(link_.index, &reserved);
    }
  }
  RzStatus copy(int16_t mode, const std::string& local, const std::string& host) {
    return na_CopyFile(&link_, &mode, local.c_str(), host.c_str());
  }
  std::string filesDir() const { return server_->config().effectiveFilesDir(); }
  // A host file as it stands once the host has taken everything sent before (the end of a file
  // sent awaits no answer, so the host may still be writing when na_CopyFile returns).
  std::string hostFile(const std::string& name) {
    if (opened_) expectLinkUsable();
    return filesDir() + "/" + name;
  }
  // An ordinary request still gets its answer.
  void expectLinkUsable() {
    uint32_t condition = 99;
    uint16_t length = 4;
    EXPECT_EQ(ra_DoHostCmd(&link_, "   ", &length, "NOOP", &condition), 0u);
    EXPECT_EQ(condition, 0u);
  }

  razud::testing::ScratchDir local_;
  std::unique_ptr<RunningServer> server_;
  RzLink link_{-1, 0};
  bool opened_ = false;
};

class RoundTripTest : public TransferLink, public ::testing::WithParamInterface<bool> {};

TEST_P(RoundTripTest, EverySizeComesBackByteForByteInBothModes) {
  start(GetParam());
  for (size_t size : {size_t{0}, size_t{1}, size_t{65534}, size_t{65535}, size_t{70000},
                      size_t{3000000}}) {
    SCOPED_TRACE("size " + std::to_string(size));
    // Binary: the host holds exactly the bytes; they come back the same.
    std::string data = binaryPattern(size);
    writeFile(local_.file("out.bin"), data);
    ASSERT_EQ(copy(101, local_.file("out.bin"), "copy.bin"), 0u);
    EXPECT_TRUE(readFile(hostFile("copy.bin")) == data);
    ASSERT_EQ(copy(100, local_.file("back.bin"), "copy.bin"), 0u);
    EXPECT_TRUE(readFile(local_.file("back.bin")) == data);

    // Text: CR LF travels as LF and comes back as CR LF; lone CRs stay.
    std::string text = textWithoutLoneFeeds(size);
    writeFile(local_.file("out.txt"), text);
    ASSERT_EQ(copy(111, local_.file("out.txt"), "copy.txt"), 0u);
    EXPECT_TRUE(readFile(hostFile("copy.txt")) == asSent(text));
    ASSERT_EQ(copy(110, local_.file("back.txt"), "copy.txt"), 0u);
    EXPECT_TRUE(readFile(local_.file("back.txt")) == text);
  }
  EXPECT_EQ(namesIn(local_.path()),
            (std::vector<std::string>{"back.bin", "back.txt", "out.bin", "out.txt"}));
  EXPECT_EQ(namesIn(filesDir()), (std::vector<std::string>{"copy.bin", "copy.txt"}));
}

INSTANTIATE_TEST_SUITE_P(PlainAndScrambled, RoundTripTest, ::testing::Bool());

TEST_F(TransferLink, TextModeTranslatesLineEndsAsDocumented) {
  start();
  struct Case {
    const char* name;
    std::string local;   // the local file sent
    std::string onHost;  // what the host stores
    std::string back;    // what receiving it gives
  } cases[] = {
      {"pair", "a\r\nb\r\n", "a\nb\n", "a\r\nb\r\n"},
      {"lone feed", "a\nb", "a\nb", "a\r\nb"},
      {"lone return", "a\rb\r", "a\rb\r", "a\rb\r"},
      {"return before pair", "\r\r\n", "\r\n", "\r\r\n"},
      {"only a return", "\r", "\r", "\r"},
      // A pair split by the end of the first piece read from the file (65,533 bytes).
      {"pair across pieces", std::string(65532, 'x') + "\r\n" + "y",
       std::string(65532, 'x') + "\n" + "y", std::string(65532, 'x') + "\r\n" + "y"},
      {"return ending a piece", std::string(65532, 'x') + "\r" + "y",
       std::string(65532, 'x') + "\r" + "y", std::string(65532, 'x') + "\r" + "y"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(local_.file("in.txt"), c.local);
    ASSERT_EQ(copy(111, local_.file("in.txt"), "t.txt"), 0u);
    EXPECT_TRUE(readFile(hostFile("t.txt")) == c.onHost);
    ASSERT_EQ(copy(110, local_.file("out.txt"), "t.txt"), 0u);
    EXPECT_TRUE(readFile(local_.file("out.txt")) == c.back);
  }
}

TEST_F(TransferLink, ARefusalGivesTenThousandPlusTheHostsNumberAndChangesNothing) {
  start();
  writeFile(local_.file("keep.txt"), "precious");
  writeFile(hostFile("there.txt"), "on the host");
  // A symbolic link in the files directory that leads out of it, to the local file itself.
  fs::create_symlink(local_.file("keep.txt"), hostFile("link.txt"));
  struct Case {
    int16_t mode;
    const char* host;
    RzStatus status;
  } cases[] = {
      {100, "missing.txt", 10000 + ENOENT},      // receive a file the host does not have
      {110, "../outside.txt", 10000 + EACCES},   // a name leading out of the files directory
      {100, "/etc/hostname", 10000 + EACCES},
      {101, "../outside.txt", 10000 + EACCES},   // send to such a name
      {100, "link.txt", 10000 + EACCES},         // through a link leading out
      {101, "link.txt", 10000 + EACCES},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    EXPECT_EQ(copy(c.mode, local_.file("keep.txt"), c.host), c.status);
    EXPECT_EQ(na_GetServerMsgId(link_.index), static_cast<int32_t>(c.status - 10000));
    EXPECT_EQ(readFile(local_.file("keep.txt")), "precious");
    expectLinkUsable();
  }
  EXPECT_EQ(namesIn(local_.path()), std::vector<std::string>{"keep.txt"});
  EXPECT_FALSE(fs::exists(filesDir() + "/../outside.txt"));
  fs::remove(hostFile("link.txt"));

  // A local file that cannot be opened: 38, and nothing reaches the host.
  EXPECT_EQ(copy(101, local_.file("absent.txt"), "there.txt"), 38u);
  EXPECT_EQ(copy(100, local_.file("no/such/dir/x.txt"), "there.txt"), 38u);
  EXPECT_EQ(readFile(hostFile("there.txt")), "on the host");
  expectLinkUsable();
  ASSERT_EQ(copy(100, local_.file("keep.txt"), "there.txt"), 0u);
  EXPECT_EQ(readFile(local_.file("keep.txt")), "on the host");
}

TEST_F(TransferLink, AHostFileBeyondThirtyTwoBitsIsRefusedBeforeAnythingIsWritten) {
  start();
  writeFile(hostFile("huge.bin"), "");
  fs::resize_file(hostFile("huge.bin"), 0x100000001ull);  // sparse: takes no room
  writeFile(local_.file("keep.bin"), "precious");
  EXPECT_EQ(copy(100, local_.file("keep.bin"), "huge.bin"), 10000u + EFBIG);
  EXPECT_EQ(readFile(local_.file("keep.bin")), "precious");
  EXPECT_EQ(namesIn(local_.path()), std::vector<std::string>{"keep.bin"});
  expectLinkUsable();
}

using razud::testing::LocalFault;

TEST_F(TransferLink, LocalFileFailuresAreReportedToTheHostAndTheCaller) {
  start();
  std::string data = binaryPattern(200000);  // four blocks
  writeFile(hostFile("source.bin"), data);
  writeFile(local_.file("target.bin"), "old contents");
  writeFile(local_.file("source.bin"), data);
  struct Case {
    const char* name;
    int16_t mode;
    int failAfter;
    int error;
    void (*install)();
  } cases[] = {
      // A block received is acknowledged before it is written: a failure to write it goes to
      // the host with the next acknowledgement, or, for the last block, is the transfer's end.
      {"write of the first block fails", 100, 0, ENOSPC,
       [] { platform::localFileCalls().write = LocalFault::write; }},
      {"write fails", 100, 1, ENOSPC, [] { platform::localFileCalls().write = LocalFault::write; }},
      {"write of the last block fails", 100, 3, ENOSPC,
       [] { platform::localFileCalls().write = LocalFault::write; }},
      {"rename fails", 100, 0, EXDEV, [] { platform::localFileCalls().rename = LocalFault::rename; }},
      // The next block is read while the one before awaits its acknowledgement.
      {"read of the first block fails", 101, 0, EIO,
       [] { platform::localFileCalls().read = LocalFault::read; }},
      {"read fails", 101, 1, EIO, [] { platform::localFileCalls().read = LocalFault::read; }},
      {"read of the end fails", 101, 4, EIO, [] { platform::localFileCalls().read = LocalFault::read; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LocalFault::countdown = c.failAfter;
    LocalFault::error = c.error;
    c.install();
    std::string local = local_.file(c.mode == 100 ? "target.bin" : "source.bin");
    EXPECT_EQ(copy(c.mode, local, c.mode == 100 ? "source.bin" : "upload.bin"),
              10000u + static_cast<uint32_t>(c.error));
    platform::localFileCalls() = platform::systemLocalFileCalls();
    EXPECT_EQ(readFile(local_.file("target.bin")), "old contents");
    expectLinkUsable();
  }
  // The host dropped the upload the client gave up on.
  EXPECT_EQ(namesIn(filesDir()), std::vector<std::string>{"source.bin"});
  EXPECT_EQ(namesIn(local_.path()), (std::vector<std::string>{"source.bin", "target.bin"}));
}

// razud-host acknowledges a block received before it writes it, with the block's room reserved
// on disk first: the end of a file sent awaits no answer, so a block that does not fit must be
// refused in its own acknowledgement, the last one too.
TEST_F(TransferLink, AnUploadPastTheHostsFileSizeLimitFailsAndLeavesNothing) {
  start();
  std::string data = binaryPattern(200000);  // blocks end at 65534, 131068, 196602, 200000
  writeFile(local_.file("source.bin"), data);
  writeFile(hostFile("upload.bin"), "old upload");
  for (unsigned long long limit : {150000ull, 199000ull}) {
    SCOPED_TRACE(limit);
    {
      razud::testing::FileSizeLimit lowered(limit);
      ASSERT_TRUE(lowered.ok());
      EXPECT_EQ(copy(101, local_.file("source.bin"), "upload.bin"), 10000u + EFBIG);
    }
    EXPECT_EQ(readFile(hostFile("upload.bin")), "old upload");
    EXPECT_EQ(namesIn(filesDir()), std::vector<std::string>{"upload.bin"});
  }
  // Under the limit the same upload goes through.
  razud::testing::FileSizeLimit lowered(200000);
  ASSERT_EQ(copy(101, local_.file("source.bin"), "upload.bin"), 0u);
  EXPECT_TRUE(readFile(hostFile("upload.bin")) == data);
}

// Cuts the link's connection once the monitor reports that bytes have moved.
struct ConnectionCutter {
  static inline int socket = -1;
  static inline int64_t after = 0;
  static void onMonitor(void*, int32_t event, const RzTransferMonitor* m) {
    if (event == RZ_TRANSFER_UPDATE && m->bytesDone > after && socket >= 0) {
      razud::testing::shutdownSocket(socket);
      socket = -1;
    }
  }
};

TEST_F(TransferLink, AConnectionKilledMidwayLeavesNoPartialFileOnEitherSide) {
  start();
  std::string data = binaryPattern(1000000);
  writeFile(hostFile("source.bin"), data);
  writeFile(local_.file("source.bin"), data);
  writeFile(local_.file("target.bin"), "old contents");
  RzUserInterfaceCallbacks callbacks{};
  callbacks.transferMonitor = ConnectionCutter::onMonitor;
  ASSERT_EQ(RzSetUserInterface(RZ_UI_CALLBACKS, &callbacks), 0u);
  for (int16_t mode : {int16_t{0}, int16_t{1}}) {
    SCOPED_TRACE(mode);
    if (!opened_) {
      ASSERT_EQ(open(), 0u);
    }
    ConnectionCutter::socket = static_cast<int>(core::linkEntry(link_.index)->socket);
    ConnectionCutter::after = 200000;
    std::string local = local_.file(mode == 0 ? "target.bin" : "source.bin");
    RzStatus rc = copy(mode, local, mode == 0 ? "source.bin" : "upload.bin");
    EXPECT_TRUE(rc == 1 || rc == 30 || rc == 31) << rc;
    EXPECT_EQ(readFile(local_.file("target.bin")), "old contents");
    int32_t reserved = 0;
    na_CloseServer(link_.index, &reserved);
    opened_ = false;
  }
  EXPECT_EQ(namesIn(local_.path()), (std::vector<std::string>{"source.bin", "target.bin"}));
  // The host notices the end of the connection in its own time.
  for (int i = 0; i < 100 && namesIn(filesDir()).size() != 1; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(namesIn(filesDir()), std::vector<std::string>{"source.bin"});
}

// Records the monitor's events as lines.
struct MonitorLog {
  static inline std::vector<std::string> events;
  static void onMonitor(void*, int32_t event, const RzTransferMonitor* m) {
    char line[400];
    std::snprintf(line, sizeof line, "%d|%s|%s|%s|%lld|%lld|%d", event, m->caption, m->status,
                  m->total, static_cast<long long>(m->bytesDone),
                  static_cast<long long>(m->totalBytes), m->percent);
    events.push_back(line);
  }
};

TEST_F(TransferLink, TheMonitorShowsTheTransferAndIsClosedWhateverHappens) {
  start();
  RzUserInterfaceCallbacks callbacks{};
  callbacks.transferMonitor = MonitorLog::onMonitor;
  ASSERT_EQ(RzSetUserInterface(RZ_UI_CALLBACKS, &callbacks), 0u);
  writeFile(local_.file("a.bin"), binaryPattern(70000));

  MonitorLog::events.clear();
  ASSERT_EQ(copy(1, local_.file("a.bin"), "b.bin"), 0u);
  std::string sending = "SENDING '" + local_.file("a.bin") + "' TO 'b.bin'";
  EXPECT_EQ(MonitorLog::events,
            (std::vector<std::string>{
                "1|File Transfer Monitor|Initiating ...|TOTAL: 0|0|0|-1",
                "2|File Transfer Monitor|" + sending + "|TOTAL: 70000|0|70000|-1",
                "2|File Transfer Monitor|" + sending + "|TOTAL: 70000|65534|70000|93",
                "2|File Transfer Monitor|" + sending + "|TOTAL: 70000|70000|70000|100",
                "3|File Transfer Monitor|" + sending + "|TOTAL: 70000|70000|70000|100",
            }));

  MonitorLog::events.clear();
  ASSERT_EQ(copy(10, local_.file("c.txt"), "b.bin"), 0u);
  std::string receiving = "RECEIVING '" + local_.file("c.txt") + "' FROM 'b.bin'";
  ASSERT_EQ(MonitorLog::events.size(), 6u);
  EXPECT_EQ(MonitorLog::events[1], "2|File Transfer Monitor|" + receiving + "|TOTAL: 70000|0|70000|-1");
  EXPECT_EQ(MonitorLog::events[2], "2|File Transfer Monitor|" + receiving + "|TOTAL: 70000|65534|70000|93");
  EXPECT_EQ(MonitorLog::events[4], "2|File Transfer Monitor|" + receiving + "|TOTAL: 70000|70000|70000|100");

  // A refusal and a missing local file close the window too; 100 and more show none.
  MonitorLog::events.clear();
  EXPECT_EQ(copy(0, local_.file("d.bin"), "missing.bin"), 10000u + ENOENT);
  EXPECT_EQ(copy(1, local_.file("missing.bin"), "x.bin"), 38u);
  EXPECT_EQ(MonitorLog::events,
            (std::vector<std::string>{"1|File Transfer Monitor|Initiating ...|TOTAL: 0|0|0|-1",
                                      "3|File Transfer Monitor|Initiating ...|TOTAL: 0|0|0|-1",
                                      "1|File Transfer Monitor|Initiating ...|TOTAL: 0|0|0|-1",
                                      "3|File Transfer Monitor|Initiating ...|TOTAL: 0|0|0|-1"}));
  MonitorLog::events.clear();
  ASSERT_EQ(copy(101, local_.file("a.bin"), "b.bin"), 0u);
  ASSERT_EQ(copy(100, local_.file("e.bin"), "b.bin"), 0u);
  EXPECT_TRUE(MonitorLog::events.empty());
}

TEST_F(TransferLink, ArgumentsAndTheFileForm) {
  start();
  int16_t mode = 1;
  int a = 0;
  EXPECT_EQ(na_CopyFile(nullptr, &mode, "a", "b"), 57u);
  EXPECT_EQ(na_CopyFile(&link_, nullptr, "a", "b"), 57u);
  EXPECT_EQ(na_CopyFile(&link_, &mode, nullptr, "b"), 57u);
  EXPECT_EQ(na_CopyFile(&link_, &mode, "a", nullptr), 57u);
  RzLink unused{7, 0};
  EXPECT_EQ(na_CopyFile(&unused, &mode, "a", "b"), 21u);
  EXPECT_EQ(na_ShowFileForm(&link_, &a, &a, &a, &a), 26u);
  EXPECT_EQ(na_ShowFileForm(&link_, &a, &a, nullptr, &a), 57u);
  EXPECT_EQ(na_ShowFileForm(&unused, &a, &a, &a, &a), 21u);
  expectLinkUsable();
}

}  // namespace
}  // namespace razud::host::testing

// A 200 MB file sent to and received from razud-host (in this process, over loopback) with
// na_CopyFile in binary mode, next to a raw stop-and-wait transfer of the same bytes with the
// same block size (65,534 data bytes, each answered by a 20-byte acknowledgement) and no files.
// Prints MB/s of each and their ratio; checks that the copies are byte-identical. A third line
// runs the raw transfer reading and writing the same files, to tell the cost of the files apart
// from the cost of the protocol.
//   host_kernel_file_transfer_bench [MEGABYTES]
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/figures.h"
#include "bench/loopback.h"
#include "host/host_config.h"
#include "host/common/logger.h"
#include "host/server/server.h"
#include "razud32/database.h"
#include "razud32/netaccess.h"

namespace {

using namespace razud::bench;
using Clock = std::chrono::steady_clock;
constexpr size_t kBlock = 65534;

double seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

// Raw stop-and-wait: the sender writes a block, the receiver reads it and answers 20 bytes.
// With files named, the sender reads its blocks from one and the receiver writes them to the
// other, as both ends of na_CopyFile do.
double rawTransfer(size_t total, const std::string& from = {}, const std::string& to = {}) {
  uint16_t port = 0;
  int lfd = listenLoopback(&port);
  int cfd = connectLoopback(port);
  int sfd = acceptNoDelay(lfd);
  auto start = Clock::now();
  std::thread receiver([&] {
    std::FILE* out = to.empty() ? nullptr : std::fopen(to.c_str(), "wb");
    std::vector<uint8_t> buf(kBlock);
    uint8_t ack[20] = {1};
    for (size_t done = 0; done < total;) {
      size_t n = std::min(kBlock, total - done);
      if (!readAll(sfd, buf.data(), n)) break;
      if (out != nullptr && std::fwrite(buf.data(), 1, n, out) != n) break;
      if (!writeAll(sfd, ack, sizeof ack)) break;
      done += n;
    }
    if (out != nullptr) std::fclose(out);
  });
  std::FILE* in = from.empty() ? nullptr : std::fopen(from.c_str(), "rb");
  std::vector<uint8_t> block(kBlock, 0x5A);
  uint8_t ack[20];
  for (size_t done = 0; done < total;) {
    size_t n = std::min(kBlock, total - done);
    if (in != nullptr && std::fread(block.data(), 1, n, in) != n) break;
    if (!writeAll(cfd, block.data(), n) || !readAll(cfd, ack, sizeof ack)) break;
    done += n;
  }
  receiver.join();
  double s = seconds(start);
  if (in != nullptr) std::fclose(in);
  closeSocket(cfd);
  closeSocket(sfd);
  closeSocket(lfd);
  return s;
}

bool sameFiles(const std::string& a, const std::string& b) {
  std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
  std::vector<char> ba(1 << 20), bb(1 << 20);
  for (;;) {
    fa.read(ba.data(), static_cast<std::streamsize>(ba.size()));
    fb.read(bb.data(), static_cast<std::streamsize>(bb.size()));
    if (fa.gcount() != fb.gcount()) return false;
    if (fa.gcount() == 0) return fa.eof() && fb.eof();
    if (std::memcmp(ba.data(), bb.data(), static_cast<size_t>(fa.gcount())) != 0) return false;
  }
}

}  // namespace

int main(int argc, char** argv) {
  size_t megabytes = argc > 1 ? static_cast<size_t>(std::atol(argv[1])) : 200;
  const size_t total = megabytes * 1000 * 1000;
  char dirTemplate[] = "/tmp/razud_transfer_bench_XXXXXX";
  if (::mkdtemp(dirTemplate) == nullptr) return 1;
  std::string dir = dirTemplate;
  std::filesystem::create_directory(dir + "/files");
  std::string source = dir + "/source.bin";
  {
    std::ofstream out(source, std::ios::binary);
    std::vector<char> chunk(1 << 20);
    uint32_t x = 1;
    for (size_t done = 0; done < total;) {
      for (char& c : chunk) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 24);
      }
      size_t n = std::min(chunk.size(), total - done);
      out.write(chunk.data(), static_cast<std::streamsize>(n));
      done += n;
    }
  }

  razud::host::HostConfig config;
  config.address = "127.0.0.1";
  config.port = 0;
  config.dataDir = dir;
  config.filesDir = dir + "/files";
  razud::host::Logger logger([](std::string_view) {});
  razud::host::Server server(config, nullptr, logger);
  if (!server.start().empty()) return 1;
  std::thread serverThread([&] { server.run(); });

  RzServerDescription d{};
  d.protocol = RZ_PROTOCOL_TCP;
  std::strcpy(d.host, "127.0.0.1");
  std::snprintf(d.port, sizeof d.port, "%u", server.port());
  RzLink link{};
  int rc = 1;
  if (na_OpenServer(&d, &link) == 0) {
    // Rounds of all three in turn, so that a busy machine slows each alike; the medians count.
    std::vector<double> raw, rawFiles, send, receive;
    RzStatus sent = 0, received = 0;
    for (int round = 0; round < 3; ++round) {
      int16_t sendMode = 101, receiveMode = 100;
      raw.push_back(rawTransfer(total));
      rawFiles.push_back(rawTransfer(total, source, dir + "/raw.bin"));
      auto start = Clock::now();
      sent |= na_CopyFile(&link, &sendMode, source.c_str(), "bench.bin");
      // The end of a file sent awaits no answer: one exchange waits until the host has it all.
      uint32_t condition = 0;
      uint16_t length = 4;
      ra_DoHostCmd(&link, "   ", &length, "NOOP", &condition);
      send.push_back(seconds(start));
      start = Clock::now();
      received |= na_CopyFile(&link, &receiveMode, (dir + "/back.bin").c_str(), "bench.bin");
      receive.push_back(seconds(start));
    }
    double rawSeconds = median(raw), sendSeconds = median(send), receiveSeconds = median(receive);
    bool identical = sent == 0 && received == 0 && sameFiles(source, dir + "/files/bench.bin") &&
                     sameFiles(source, dir + "/back.bin");
    double mb = static_cast<double>(total) / 1e6;
    std::printf("file transfer of %zu MB, blocks of %zu bytes, loopback, median of 3\n", megabytes,
                kBlock);
    std::printf("  raw stop-and-wait      %8.1f MB/s\n", mb / rawSeconds);
    double rawFileSeconds = median(rawFiles);
    std::printf("  raw, with file I/O     %8.1f MB/s  (%.2f x raw)\n", mb / rawFileSeconds,
                rawSeconds / rawFileSeconds);
    std::printf("  na_CopyFile send       %8.1f MB/s  (%.2f x raw)  status %u\n",
                mb / sendSeconds, rawSeconds / sendSeconds, sent);
    std::printf("  na_CopyFile receive    %8.1f MB/s  (%.2f x raw)  status %u\n",
                mb / receiveSeconds, rawSeconds / receiveSeconds, received);
    std::printf("  copies byte-identical: %s\n", identical ? "yes" : "NO");
    char anchor[64];
    std::snprintf(anchor, sizeof anchor, "raw stop-and-wait %.1f MB/s", mb / rawSeconds);
    reportFigure("file transfer to the host x raw", anchor, rawSeconds / sendSeconds,
                 Goal::kAtLeast, 0.8);
    reportFigure("file transfer from the host x raw", anchor, rawSeconds / receiveSeconds,
                 Goal::kAtLeast, 0.8);
    int32_t reserved = 0;
    na_CloseServer(link.index, &reserved);
    rc = identical ? 0 : 1;
  }
  server.stop();
  serverThread.join();
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
  return rc;
}

#include "host/server/file_transfer.h"

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "wire/byte_codec.h"
#include "host/common/files_dir.h"

namespace razud::host {

void encodeControlBlock(const ControlBlock& b, uint8_t out[kControlBlockSize]) {
  storeLe32(out + 0, b.state);
  storeLe32(out + 4, b.dataLength);
  storeLe32(out + 8, b.bytesDone);
  storeLe32(out + 12, b.totalSize);
  storeLe32(out + 16, b.errorNumber);
}

ControlBlock decodeControlBlock(const uint8_t in[kControlBlockSize]) {
  ControlBlock b;
  b.state = loadLe32(in + 0);
  b.dataLength = loadLe32(in + 4);
  b.bytesDone = loadLe32(in + 8);
  b.totalSize = loadLe32(in + 12);
  b.errorNumber = loadLe32(in + 16);
  return b;
}

namespace {

bool sendControl(ConnectionIo& io, const ControlBlock& block) {
  uint8_t raw[kControlBlockSize];
  encodeControlBlock(block, raw);
  return io.writeBlock(raw, sizeof raw) == IoResult::kOk;
}

bool sendFailure(ConnectionIo& io, int error) {
  ControlBlock block;
  block.state = kStateHostFailed;
  block.errorNumber = static_cast<uint32_t>(error);
  return sendControl(io, block);
}

struct FileCloser {
  std::FILE* f;
  ~FileCloser() {
    if (f) std::fclose(f);
  }
};

// The client sends its file; the host writes it.
bool receiveFromClient(ServerContext& context, SessionInfo& session, ConnectionIo& io,
                       const std::string& path, const std::string& shownName) {
  FileCloser file{std::fopen(path.c_str(), "wb")};
  if (!file.f) return sendFailure(io, errno);
  if (!sendControl(io, ControlBlock{kStateAccepted, 0, 0, 0, 0})) return false;
  std::vector<uint8_t> data(kMaxTransferData);
  uint32_t done = 0;
  bool writeFailed = false;
  for (;;) {
    uint8_t raw[kControlBlockSize];
    if (io.readBlock(raw, sizeof raw) != IoResult::kOk) return false;
    ControlBlock block = decodeControlBlock(raw);
    if (block.state == kStateClientFailed) return true;
    if ((block.state != kStateMore && block.state != kStateLast) ||
        block.dataLength > kMaxTransferData) {
      context.logger.logf("connection %d: file transfer: bad control block, closing",
                          session.connectionNumber);
      return false;
    }
    if (block.dataLength > 0) {
      if (io.readBlock(data.data(), block.dataLength) != IoResult::kOk) return false;
      int error = 0;
      if (!writeFailed && std::fwrite(data.data(), 1, block.dataLength, file.f) != block.dataLength) {
        error = errno != 0 ? errno : EIO;
        writeFailed = true;
      }
      done += block.dataLength;
      if (error != 0) return sendFailure(io, error);
      if (!sendControl(io, ControlBlock{kStateAccepted, 0, done, 0, 0})) return false;
    }
    if (block.state == kStateLast) break;
  }
  if (std::fflush(file.f) != 0) {
    context.logger.logf("connection %d: file transfer: writing %s failed",
                        session.connectionNumber, shownName.c_str());
  }
  context.logger.logf("connection %d: received %s (%u bytes)", session.connectionNumber,
                      shownName.c_str(), done);
  return true;
}

// The host sends its file to the client.
bool sendToClient(ServerContext& context, SessionInfo& session, ConnectionIo& io,
                  const std::string& path, const std::string& shownName) {
  FileCloser file{std::fopen(path.c_str(), "rb")};
  if (!file.f) return sendFailure(io, errno);
  long size = -1;
  if (std::fseek(file.f, 0, SEEK_END) == 0) size = std::ftell(file.f);
  if (size < 0 || std::fseek(file.f, 0, SEEK_SET) != 0) return sendFailure(io, EIO);
  // Sizes and counts travel as 32-bit numbers.
  if (static_cast<unsigned long>(size) > 0xFFFFFFFFul) return sendFailure(io, EFBIG);
  if (!sendControl(io, ControlBlock{kStateAccepted, 0, 0, static_cast<uint32_t>(size), 0})) {
    return false;
  }
  std::vector<uint8_t> data(kMaxTransferData);
  uint32_t done = 0;
  for (;;) {
    size_t n = std::fread(data.data(), 1, data.size(), file.f);
    if (n == 0) {
      if (std::ferror(file.f)) return sendFailure(io, EIO);
      break;
    }
    done += static_cast<uint32_t>(n);
    if (!sendControl(io, ControlBlock{kStateMore, static_cast<uint32_t>(n), done,
                                      static_cast<uint32_t>(size), 0}) ||
        io.writeBlock(data.data(), n) != IoResult::kOk) {
      return false;
    }
    uint8_t raw[kControlBlockSize];
    if (io.readBlock(raw, sizeof raw) != IoResult::kOk) return false;
    ControlBlock ack = decodeControlBlock(raw);
    if (ack.state == kStateClientFailed) return true;
    if (ack.state != kStateAccepted) return false;
  }
  if (!sendControl(io, ControlBlock{kStateLast, 0, done, static_cast<uint32_t>(size), 0})) {
    return false;
  }
  context.logger.logf("connection %d: sent %s (%u bytes)", session.connectionNumber,
                      shownName.c_str(), done);
  return true;
}

}  // namespace

bool runFileTransfer(ServerContext& context, SessionInfo& session, ConnectionIo& io,
                     const wire::MessageHeader& header) {
  if (header.dataLength != 0) {
    context.logger.logf("connection %d: file transfer header with data, closing",
                        session.connectionNumber);
    return false;
  }
  uint8_t request[kTransferRequestSize];
  if (io.readBlock(request, sizeof request) != IoResult::kOk) return false;
  if (context.config.requireLogon && session.user.empty()) {
    context.logger.logf("connection %d: file transfer before logon refused",
                        session.connectionNumber);
    return sendFailure(io, EACCES);
  }
  ByteReader reader(request, sizeof request);
  int16_t mode = reader.le16s(0);
  std::string_view name = clientFileName(reader.text(2, 128));
  std::string shown = printableText(name);
  auto path = resolveClientFile(context.config.effectiveFilesDir(), name);
  if (!path) {
    context.logger.logf("connection %d: file name refused: %s", session.connectionNumber,
                        shown.c_str());
    return sendFailure(io, EACCES);
  }
  int units = (mode < 0 ? -mode : mode) % 10;
  if (units % 2 == 1) return receiveFromClient(context, session, io, *path, shown);
  return sendToClient(context, session, io, *path, shown);
}

}  // namespace razud::host

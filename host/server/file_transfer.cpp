#include "host/server/file_transfer.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "wire/byte_codec.h"
#include "platform/host/files_dir.h"

namespace razud::host {

namespace {

bool sendControl(ConnectionIo& io, const wire::ControlBlock& block) {
  uint8_t raw[wire::kControlBlockSize];
  wire::encodeControlBlock(block, raw);
  return io.writeBlock(raw, sizeof raw) == IoResult::kOk;
}

bool sendFailure(ConnectionIo& io, int error) {
  wire::ControlBlock block;
  block.state = wire::kTransferHostFailed;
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
                       ClientUpload& file, const std::string& shownName) {
  if (!sendControl(io, wire::ControlBlock{wire::kTransferAccepted, 0, 0, 0, 0})) return false;
  std::vector<uint8_t> data(wire::kMaxTransferData);
  uint32_t done = 0;
  bool writeFailed = false;
  for (;;) {
    uint8_t raw[wire::kControlBlockSize];
    if (io.readBlock(raw, sizeof raw) != IoResult::kOk) return false;
    wire::ControlBlock block = wire::decodeControlBlock(raw);
    if (block.state == wire::kTransferSenderFailed) return true;
    if ((block.state != wire::kTransferMore && block.state != wire::kTransferLast) ||
        block.dataLength > wire::kMaxTransferData) {
      context.logger.logf("connection %d: file transfer: bad control block, closing",
                          session.connectionNumber);
      return false;
    }
    if (block.dataLength > 0) {
      if (io.readBlock(data.data(), block.dataLength) != IoResult::kOk) return false;
      int error = 0;
      if (!writeFailed && std::fwrite(data.data(), 1, block.dataLength, file.get()) != block.dataLength) {
        error = errno != 0 ? errno : EIO;
        writeFailed = true;
      }
      done += block.dataLength;
      if (error != 0) return sendFailure(io, error);
      if (!sendControl(io, wire::ControlBlock{wire::kTransferAccepted, 0, done, 0, 0})) return false;
    }
    if (block.state == wire::kTransferLast) break;
  }
  if (int error = file.commit(); error != 0) {
    context.logger.logf("connection %d: file transfer: writing %s failed: %s",
                        session.connectionNumber, shownName.c_str(), std::strerror(error));
    return true;
  }
  context.logger.logf("connection %d: received %s (%u bytes)", session.connectionNumber,
                      shownName.c_str(), done);
  return true;
}

// The host sends its file to the client.
bool sendToClient(ServerContext& context, SessionInfo& session, ConnectionIo& io,
                  std::FILE* opened, const std::string& shownName) {
  FileCloser file{opened};
  long size = -1;
  if (std::fseek(file.f, 0, SEEK_END) == 0) size = std::ftell(file.f);
  if (size < 0 || std::fseek(file.f, 0, SEEK_SET) != 0) return sendFailure(io, EIO);
  // Sizes and counts travel as 32-bit numbers.
  if (static_cast<unsigned long>(size) > 0xFFFFFFFFul) return sendFailure(io, EFBIG);
  if (!sendControl(io, wire::ControlBlock{wire::kTransferAccepted, 0, 0, static_cast<uint32_t>(size), 0})) {
    return false;
  }
  std::vector<uint8_t> data(wire::kMaxTransferData);
  uint32_t done = 0;
  for (;;) {
    size_t n = std::fread(data.data(), 1, data.size(), file.f);
    if (n == 0) {
      if (std::ferror(file.f)) return sendFailure(io, EIO);
      break;
    }
    done += static_cast<uint32_t>(n);
    // The control block and its data leave in one send.
    uint8_t control[wire::kControlBlockSize];
    wire::encodeControlBlock(wire::ControlBlock{wire::kTransferMore, static_cast<uint32_t>(n), done,
                                                static_cast<uint32_t>(size), 0},
                             control);
    if (io.writeFrame(control, sizeof control, data.data(), n) != IoResult::kOk) return false;
    uint8_t raw[wire::kControlBlockSize];
    if (io.readBlock(raw, sizeof raw) != IoResult::kOk) return false;
    wire::ControlBlock ack = wire::decodeControlBlock(raw);
    if (ack.state == wire::kTransferSenderFailed) return true;
    if (ack.state != wire::kTransferAccepted) return false;
  }
  if (!sendControl(io, wire::ControlBlock{wire::kTransferLast, 0, done, static_cast<uint32_t>(size), 0})) {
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
  uint8_t request[wire::kTransferRequestSize];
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
  int units = (mode < 0 ? -mode : mode) % 10;
  const std::string& filesDir = context.config.effectiveFilesDir();
  auto refuse = [&] {
    context.logger.logf("connection %d: file name refused: %s", session.connectionNumber,
                        shown.c_str());
    return sendFailure(io, EACCES);
  };
  if (units % 2 == 1) {
    ClientUpload upload(filesDir, name);
    if (upload.refused()) return refuse();
    if (!upload.get()) return sendFailure(io, upload.error() != 0 ? upload.error() : EIO);
    return receiveFromClient(context, session, io, upload, shown);
  }
  ClientFile file = openClientFile(filesDir, name, FileAccess::kRead);
  if (file.refused) return refuse();
  if (!file.file) return sendFailure(io, file.error);
  return sendToClient(context, session, io, file.file, shown);
}

}  // namespace razud::host

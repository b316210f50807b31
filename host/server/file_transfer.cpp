#include "host/server/file_transfer.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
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

// The client sends its file; the host writes it. The end of a file sent awaits no answer, so a
// failure to write must be known when the block that meets it is acknowledged: each block's
// room is reserved on disk before its acknowledgement, and the block is written while the
// client reads and sends the next one. Where the file system reserves nothing, the block itself
// is written before its acknowledgement.
bool receiveFromClient(ServerContext& context, SessionInfo& session, ConnectionIo& io,
                       ClientUpload& file, const std::string& shownName) {
  if (!sendControl(io, wire::ControlBlock{wire::kTransferAccepted, 0, 0, 0, 0})) return false;
  std::vector<uint8_t> data(wire::kMaxTransferData);
  uint32_t done = 0;
  int lateError = 0;  // a write that failed after its block was acknowledged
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
      int error = lateError;
      bool writeNow = false;
      if (error == 0) {
        error = file.reserve(block.dataLength);
        writeNow = error == ENOTSUP;
        if (writeNow) error = file.write(data.data(), block.dataLength);
      }
      if (error != 0) return sendFailure(io, error);
      done += block.dataLength;
      if (!sendControl(io, wire::ControlBlock{wire::kTransferAccepted, 0, done, 0, 0})) return false;
      if (!writeNow) lateError = file.write(data.data(), block.dataLength);
    }
    if (block.state == wire::kTransferLast) break;
  }
  int error = lateError != 0 ? lateError : file.commit();
  if (error != 0) {
    context.logger.logf("connection %d: file transfer: writing %s failed: %s",
                        session.connectionNumber, shownName.c_str(), std::strerror(error));
    return true;
  }
  context.logger.logf("connection %d: received %s (%u bytes)", session.connectionNumber,
                      shownName.c_str(), done);
  return true;
}

// A block of the file being sent, behind room for its control block, so that both leave in
// one send without a copy.
struct OutgoingBlock {
  std::vector<uint8_t> bytes = std::vector<uint8_t>(wire::kControlBlockSize + wire::kMaxTransferData);
  size_t length = 0;
  int error = 0;
  uint8_t* control() { return bytes.data(); }
  uint8_t* data() { return bytes.data() + wire::kControlBlockSize; }
  void read(std::FILE* file) { error = readClientFile(file, data(), wire::kMaxTransferData, &length); }
};

// The host sends its file to the client. The next block is read while the one before travels
// and is acknowledged; a failure to read it is reported once that acknowledgement is in.
bool sendToClient(ServerContext& context, SessionInfo& session, ConnectionIo& io,
                  std::FILE* opened, const std::string& shownName) {
  FileCloser file{opened};
  uint64_t size = 0;
  if (int error = clientFileSize(file.f, &size); error != 0) return sendFailure(io, error);
  // Sizes and counts travel as 32-bit numbers.
  if (size > 0xFFFFFFFFull) return sendFailure(io, EFBIG);
  const uint32_t total = static_cast<uint32_t>(size);
  if (!sendControl(io, wire::ControlBlock{wire::kTransferAccepted, 0, 0, total, 0})) return false;
  OutgoingBlock blocks[2];
  OutgoingBlock* block = &blocks[0];
  OutgoingBlock* next = &blocks[1];
  block->read(file.f);
  uint32_t done = 0;
  for (;;) {
    if (block->error != 0) return sendFailure(io, block->error);
    if (block->length == 0) break;
    done += static_cast<uint32_t>(block->length);
    wire::encodeControlBlock(
        wire::ControlBlock{wire::kTransferMore, static_cast<uint32_t>(block->length), done, total, 0},
        block->control());
    if (io.writeFrame(block->control(), wire::kControlBlockSize, block->data(), block->length) !=
        IoResult::kOk) {
      return false;
    }
    next->read(file.f);
    uint8_t raw[wire::kControlBlockSize];
    if (io.readBlock(raw, sizeof raw) != IoResult::kOk) return false;
    wire::ControlBlock ack = wire::decodeControlBlock(raw);
    if (ack.state == wire::kTransferSenderFailed) return true;
    if (ack.state != wire::kTransferAccepted) return false;
    std::swap(block, next);
  }
  if (!sendControl(io, wire::ControlBlock{wire::kTransferLast, 0, done, total, 0})) return false;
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
    if (!upload.isOpen()) return sendFailure(io, upload.error() != 0 ? upload.error() : EIO);
    return receiveFromClient(context, session, io, upload, shown);
  }
  ClientFile file = openClientFile(filesDir, name, FileAccess::kRead);
  if (file.refused) return refuse();
  if (!file.file) return sendFailure(io, file.error);
  return sendToClient(context, session, io, file.file, shown);
}

}  // namespace razud::host

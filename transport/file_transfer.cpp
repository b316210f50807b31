#include "transport/file_transfer.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>

#include "core/api_error.h"
#include "core/api_table.h"
#include "core/shared_area.h"
#include "core/status_codes.h"
#include "diagnostics/transfer_monitor.h"
#include "platform/local_file.h"
#include "razud32/netaccess.h"
#include "transport/exchange.h"
#include "transport/socket_binding.h"
#include "wire/byte_codec.h"
#include "wire/codes.h"
#include "wire/file_transfer.h"
#include "wire/frame.h"
#include "wire/protocol.h"

using namespace razud;
using core::LinkEntry;

namespace razud::transport {

TransferMode decodeTransferMode(int16_t mode) {
  int value = mode < 0 ? -static_cast<int>(mode) : mode;
  TransferMode m;
  m.send = (value % 10) % 2 == 1;
  m.text = ((value / 10) % 10) % 2 == 1;
  m.monitor = mode < 100;
  return m;
}

size_t TextReader::translate(const uint8_t* in, size_t n, uint8_t* out) {
  if (n == 0) return 0;
  size_t o = 0;
  size_t i = 0;
  if (pendingReturn_) {
    pendingReturn_ = false;
    if (in[0] == '\n') {
      out[o++] = '\n';
      i = 1;
    } else {
      out[o++] = '\r';
    }
  }
  while (i < n) {
    const void* found = std::memchr(in + i, '\r', n - i);
    size_t run = found == nullptr ? n - i : static_cast<size_t>(static_cast<const uint8_t*>(found) - (in + i));
    std::memmove(out + o, in + i, run);
    o += run;
    i += run;
    if (i == n) break;
    // in[i] is a carriage return.
    if (i + 1 == n) {
      pendingReturn_ = true;
      ++i;
    } else if (in[i + 1] == '\n') {
      out[o++] = '\n';
      i += 2;
    } else {
      out[o++] = '\r';
      ++i;
    }
  }
  return o;
}

size_t TextReader::finish(uint8_t* out) {
  if (!pendingReturn_) return 0;
  pendingReturn_ = false;
  out[0] = '\r';
  return 1;
}

size_t expandLineEnds(const uint8_t* in, size_t n, uint8_t* out, size_t outSize, size_t* written) {
  size_t i = 0;
  size_t o = 0;
  while (i < n && o < outSize) {
    const void* found = std::memchr(in + i, '\n', n - i);
    size_t run = found == nullptr ? n - i : static_cast<size_t>(static_cast<const uint8_t*>(found) - (in + i));
    if (run > outSize - o) run = outSize - o;
    std::memcpy(out + o, in + i, run);
    o += run;
    i += run;
    if (i == n || o == outSize || in[i] != '\n') continue;
    if (outSize - o < 2) break;
    out[o++] = '\r';
    out[o++] = '\n';
    ++i;
  }
  *written = o;
  return i;
}

namespace {

constexpr uint32_t kLocalFileBase = 10000;
using wire::ControlBlock;

// The link's buffers for the whole transfer. Sending, they take the file's blocks in turn (the
// next one is read while the one before is acknowledged); receiving, send holds the block that
// arrived and receive stages its text-mode translation.
class BufferLock {
 public:
  uint32_t lock(LinkEntry* entry, uint32_t* status) {
    if (LockLinkBuffers(entry, &send_, &receive_, status) != 0) return *status;
    entry_ = entry;
    return 0;
  }
  ~BufferLock() {
    if (entry_ == nullptr) return;
    std::lock_guard<std::mutex> guard(core::linkTableMutex());
    entry_->send.unlock();
    entry_->receive.unlock();
    entry_->buffersLocked = 0;
  }
  uint8_t* send() const { return send_; }
  uint8_t* receive() const { return receive_; }

 private:
  LinkEntry* entry_ = nullptr;
  uint8_t* send_ = nullptr;
  uint8_t* receive_ = nullptr;
};

class Transfer {
 public:
  Transfer(LinkEntry* entry, const RzLink* link, const TransferMode& mode, const char* localFile,
           const char* hostFile)
      : entry_(entry), link_(link), mode_(mode), localName_(localFile), hostName_(hostFile) {}

  uint32_t run(int16_t mode);
  // True once a block failed to go or come, or the host sent what the dialogue does not allow:
  // what the connection holds then belongs to no exchange.
  bool outOfStep() const { return outOfStep_; }

 private:
  uint32_t fail(uint32_t code) {
    SetApiError(code, &status_);
    return status_;
  }
  // A refusal or failure the host reported: n is also the link's last socket error.
  uint32_t hostFailed(uint32_t errorNumber) {
    entry_->lastSocketError = static_cast<int32_t>(errorNumber);
    return fail(kLocalFileBase + errorNumber);
  }
  uint32_t send(const uint8_t* block, size_t length, bool moreFollows = false);
  uint32_t receive(uint8_t* block, size_t length);
  uint32_t sendControl(const ControlBlock& block, bool dataFollows = false);
  uint32_t receiveControl(ControlBlock* block);
  uint32_t sendFile();
  uint32_t receiveFile();
  // The next block of file data into out, a link buffer (text translated in place); *n 0 at
  // end of file.
  int readBlock(uint8_t* out, size_t* n);
  int writeData(const uint8_t* data, size_t n);

  LinkEntry* entry_;
  const RzLink* link_;
  TransferMode mode_;
  const char* localName_;
  const char* hostName_;
  uint32_t status_ = 0;
  diagnostics::TransferMonitor monitor_;
  platform::LocalFile file_;
  BufferLock buffers_;
  TextReader reader_;
  bool endOfFile_ = false;
  bool outOfStep_ = false;
  int64_t position_ = 0;  // bytes read from the local file so far
};

uint32_t Transfer::send(const uint8_t* block, size_t length, bool moreFollows) {
  status_ = WSOCK_Send(entry_, link_, block, length, moreFollows);
  if (status_ != 0) outOfStep_ = true;
  return status_;
}

uint32_t Transfer::receive(uint8_t* block, size_t length) {
  status_ = WSOCK_Recv(entry_, link_, block, length);
  if (status_ != 0) outOfStep_ = true;
  return status_;
}

uint32_t Transfer::sendControl(const ControlBlock& block, bool dataFollows) {
  uint8_t raw[wire::kControlBlockSize];
  wire::encodeControlBlock(block, raw);
  return send(raw, sizeof raw, dataFollows);
}

uint32_t Transfer::receiveControl(ControlBlock* block) {
  uint8_t raw[wire::kControlBlockSize];
  if (receive(raw, sizeof raw) != 0) return status_;
  *block = wire::decodeControlBlock(raw);
  return 0;
}

int Transfer::readBlock(uint8_t* out, size_t* n) {
  *n = 0;
  if (!mode_.text) {
    int error = file_.read(out, wire::kMaxTransferData, n);
    position_ += static_cast<int64_t>(*n);
    return error;
  }
  // Read one byte in, so that the translation (never longer than its input, but for a carriage
  // return held back from the piece before) can be written over the raw bytes.
  uint8_t* raw = out + 1;
  for (;;) {
    if (endOfFile_) {
      *n = reader_.finish(out);
      return 0;
    }
    size_t got = 0;
    int error = file_.read(raw, wire::kMaxTransferData - 1, &got);
    if (error != 0) return error;
    position_ += static_cast<int64_t>(got);
    if (got == 0) {
      endOfFile_ = true;
      continue;
    }
    *n = reader_.translate(raw, got, out);
    if (*n > 0) return 0;
  }
}

int Transfer::writeData(const uint8_t* data, size_t n) {
  if (!mode_.text) return file_.write(data, n);
  uint8_t* stage = buffers_.receive();
  size_t done = 0;
  while (done < n) {
    size_t written = 0;
    done += expandLineEnds(data + done, n - done, stage, wire::kLinkBufferSize, &written);
    int error = file_.write(stage, written);
    if (error != 0) return error;
  }
  return 0;
}

uint32_t Transfer::sendFile() {
  char text[600];
  std::snprintf(text, sizeof text, "SENDING '%s' TO '%s'", localName_, hostName_);
  monitor_.setStatus(text);
  int64_t size = 0;
  if (file_.size(&size) == 0) monitor_.setTotal(size);
  monitor_.update();
  uint8_t* block = buffers_.send();
  uint8_t* next = buffers_.receive();
  size_t n = 0;
  int error = readBlock(block, &n);
  for (;;) {
    if (n > 0) {
      monitor_.setDone(position_);
      monitor_.update();
    }
    ControlBlock control;
    if (error != 0) {
      control.state = wire::kTransferSenderFailed;
      control.errorNumber = static_cast<uint32_t>(error);
      if (sendControl(control) != 0) return status_;
      return fail(kLocalFileBase + static_cast<uint32_t>(error));
    }
    control.state = n == 0 ? wire::kTransferLast : wire::kTransferMore;
    control.dataLength = static_cast<uint32_t>(n);
    if (sendControl(control, n > 0) != 0) return status_;
    if (n == 0) return 0;
    if (send(block, n) != 0) return status_;
    // The next block is read while this one travels and is acknowledged; a failure to read it
    // goes to the host after the acknowledgement, as the dialogue has it.
    size_t nextLength = 0;
    error = readBlock(next, &nextLength);
    ControlBlock ack;
    if (receiveControl(&ack) != 0) return status_;
    if (ack.state != wire::kTransferAccepted) return hostFailed(ack.errorNumber);
    std::swap(block, next);
    n = nextLength;
  }
}

uint32_t Transfer::receiveFile() {
  // A block is acknowledged as soon as it has arrived, and written while the host reads and sends
  // the next one; a failure to write it is the next acknowledgement's (state 999), or, after the
  // last block, the transfer's result. Only a file written whole is put in place.
  int error = 0;
  for (;;) {
    ControlBlock block;
    if (receiveControl(&block) != 0) return status_;
    if (block.state != wire::kTransferMore && block.state != wire::kTransferLast) {
      if (error != 0) return fail(kLocalFileBase + static_cast<uint32_t>(error));
      return hostFailed(block.errorNumber);
    }
    // More than a data block may hold is never read into the buffer (nor read at all: the
    // connection is out of step).
    if (block.dataLength > wire::kMaxTransferData) {
      outOfStep_ = true;
      return fail(code::kReplyTooLong);
    }
    monitor_.setDone(block.bytesDone);
    monitor_.update();
    if (block.dataLength > 0) {
      if (receive(buffers_.send(), block.dataLength) != 0) return status_;
    }
    if (block.state == wire::kTransferLast) {
      if (error == 0) error = writeData(buffers_.send(), block.dataLength);
      if (error == 0) error = file_.commit();
      if (error != 0) return fail(kLocalFileBase + static_cast<uint32_t>(error));
      return 0;
    }
    ControlBlock ack;
    ack.state = error == 0 ? wire::kTransferAccepted : wire::kTransferSenderFailed;
    ack.errorNumber = static_cast<uint32_t>(error);
    if (sendControl(ack) != 0) return status_;
    if (error != 0) return fail(kLocalFileBase + static_cast<uint32_t>(error));
    error = writeData(buffers_.send(), block.dataLength);
  }
}

uint32_t Transfer::run(int16_t mode) {
  if (mode_.monitor) monitor_.open(diagnostics::kTransferCaption, diagnostics::kTransferInitiating);
  int error = mode_.send ? file_.openForReading(localName_) : file_.createBeside(localName_);
  if (error != 0) return fail(code::kLocalFile);
  if (buffers_.lock(entry_, &status_) != 0) return status_;

  wire::MessageHeader header;
  header.messageClass = wire::kClassFileTransfer;
  header.fixed = wire::kFixedFileTransfer;
  uint8_t head[wire::kHeaderSize];
  wire::encodeHeader(header, head);
  uint8_t* request = buffers_.send();
  std::memset(request, 0, wire::kTransferRequestSize);
  storeLe16(request + wire::kTransferMode, static_cast<uint16_t>(mode));
  size_t nameLength = ::strnlen(hostName_, wire::kTransferHostNameSize - 1);
  std::memcpy(request + wire::kTransferHostName, hostName_, nameLength);
  if (send(head, sizeof head, true) != 0 || send(request, wire::kTransferRequestSize) != 0)
    return status_;
  ControlBlock first;
  if (receiveControl(&first) != 0) return status_;
  if (first.state != wire::kTransferAccepted) return hostFailed(first.errorNumber);

  if (mode_.send) return sendFile();
  char text[600];
  std::snprintf(text, sizeof text, "RECEIVING '%s' FROM '%s'", localName_, hostName_);
  monitor_.setStatus(text);
  monitor_.setTotal(first.totalSize);
  monitor_.update();
  return receiveFile();
}

}  // namespace
}  // namespace razud::transport

uint32_t WSOCK_CopyFile(LinkEntry* entry, const RzLink* link, const int16_t* mode,
                        const char* localFile, const char* hostFile, uint16_t) {
  if (!transport::socketsBound()) {
    uint32_t status = WSOCK_Initialize();
    if (status != 0) return status;
  }
  // A connection an earlier exchange or transfer left out of step carries no transfer.
  if (entry->outOfStep) {
    uint32_t status = 0;
    SetApiError(code::kConnectionClosed, &status);
    return status;
  }
  transport::Transfer transfer(entry, link, transport::decodeTransferMode(*mode), localFile,
                               hostFile);
  // The local file is closed (a partial receive removed), the buffers unlocked and the monitor
  // closed as the transfer goes out of scope.
  uint32_t status = transfer.run(*mode);
  // A transfer broken off part-way leaves the host and the client at different points of the
  // dialogue, and the connection with bytes of neither's next exchange: it is dropped, as an
  // exchange that fails part-way drops it, and every later call on the link says so.
  if (transfer.outOfStep()) transport::dropConnection(entry);
  return status;
}

RzStatus na_CopyFile(RzLink* link, int16_t* mode, const char* localFile, const char* hostFile) try {
  const core::ApiEntry* spy = FindSpyEntry(wire::kApiNaCopyFile);
  uint32_t status = 0;
  if (link == nullptr || mode == nullptr || localFile == nullptr || hostFile == nullptr) {
    SetApiError(code::kNullArgument, &status);
    return status;
  }
  core::LinkEntry* entry = nullptr;
  if (AcquireLink(link, &entry, &status) != 0) return status;
  core::sharedArea().currentProtocol = entry->protocol;
  if (entry->protocol == core::kProtocolTcp) {
    status = WSOCK_CopyFile(entry, link, mode, localFile, hostFile, spy->spyFlag);
  } else {
    SetApiError(code::kNotTcp, &status);
  }
  return ReleaseLink(link, spy, status, spy->spyFlag, false);
} catch (...) {
  return razud::code::kNoBuffers;
}

RzStatus na_ShowFileForm(RzLink* link, void* a, void* b, void* c, void* d) try {
  const core::ApiEntry* spy = FindSpyEntry(wire::kApiNaShowFileForm);
  uint32_t status = 0;
  if (link == nullptr || a == nullptr || b == nullptr || c == nullptr || d == nullptr) {
    SetApiError(code::kNullArgument, &status);
    return status;
  }
  core::LinkEntry* entry = nullptr;
  if (AcquireLink(link, &entry, &status) != 0) return status;
  // Over TCP this kernel offers no file form.
  SetApiError(entry->protocol == core::kProtocolTcp ? code::kNotOverTcp : code::kNotTcp, &status);
  return ReleaseLink(link, spy, status, spy->spyFlag, false);
} catch (...) {
  return razud::code::kNoBuffers;
}

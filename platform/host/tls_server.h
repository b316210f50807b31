// TLS for razud-host (Tls=1): the server's certificate and key, and one TLS session per accepted
// connection. Sessions run on the connection's descriptor made non-blocking; ConnectionIo waits
// with poll between the steps that OpenSSL cannot finish at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace razud::host {

// The outcome of one step of a TLS session.
enum class TlsStep { kDone, kWantRead, kWantWrite, kClosed, kError };

class TlsSession {
 public:
  ~TlsSession();
  TlsSession(const TlsSession&) = delete;
  TlsSession& operator=(const TlsSession&) = delete;

  // Read or write up to n bytes: kDone with *moved > 0, or what stands in the way.
  TlsStep read(uint8_t* buffer, size_t n, size_t* moved);
  TlsStep write(const uint8_t* buffer, size_t n, size_t* moved);
  // kDone when application data wait to be read (or the session ended: the read says which).
  TlsStep peek();
  // Decrypted bytes held that the descriptor no longer shows.
  bool pending() const;
  // Sends the closing alert once, without waiting (the destructor does it when not done).
  void close();

 private:
  friend class TlsServer;
  TlsSession() = default;
  TlsStep step(int result);
  void* ssl_ = nullptr;
  bool closed_ = false;
};

class TlsServer {
 public:
  // Loads the certificate chain and key (PEM); null with *error set when they cannot be used.
  static std::unique_ptr<TlsServer> create(const std::string& certificateFile,
                                           const std::string& keyFile, std::string* error);
  ~TlsServer();
  TlsServer(const TlsServer&) = delete;
  TlsServer& operator=(const TlsServer&) = delete;

  // Runs the server side of the handshake on fd within timeoutMs, giving up early when stopFd
  // becomes readable. Null with *error set (a text for the log) when it fails.
  std::unique_ptr<TlsSession> accept(int fd, int stopFd, int timeoutMs, std::string* error);

 private:
  TlsServer() = default;
  void* context_ = nullptr;
};

// True when the first byte a client sent starts a TLS handshake record (a client of the plain
// protocol starts with its greeting header instead).
inline bool startsTlsHandshake(uint8_t firstByte) { return firstByte == 0x16; }

}  // namespace razud::host

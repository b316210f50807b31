/*
 * Runs the server side of TLS with OpenSSL on non-blocking descriptors. TlsServer::create builds
 * one context from the certificate and key, and accept makes a session from it, polling between
 * handshake steps until done, out of time or stopped. After that the session does not wait by
 * itself: each read, write or peek makes one attempt, and step() turns an unfinished one into what
 * the caller must wait for. Both classes free their OpenSSL object on destruction.
 */
#include "platform/host/tls_server.h"

#include <fcntl.h>
#include <poll.h>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cerrno>
#include <chrono>

namespace razud::host {

namespace {

SSL* asSsl(void* p) { return static_cast<SSL*>(p); }
SSL_CTX* asContext(void* p) { return static_cast<SSL_CTX*>(p); }

// The text of OpenSSL's last queued error (and clears the queue).
std::string opensslText(const char* fallback) {
  unsigned long e = ERR_get_error();
  // SSL_get_error consults this thread's error queue, so an entry left behind could make a later,
  // harmless result look like a failure.
  ERR_clear_error();
  if (e == 0) return fallback;
  char text[256];
  ERR_error_string_n(e, text, sizeof text);
  return text;
}

}  // namespace

TlsSession::~TlsSession() {
  if (ssl_ == nullptr) return;
  // The closing alert needs the SSL object, so it goes out before the object is freed.
  close();
  SSL_free(asSsl(ssl_));
}

// Must directly follow the failed call on the same thread, as it depends on that call's error
// queue and errno.
TlsStep TlsSession::step(int result) {
  int e = SSL_get_error(asSsl(ssl_), result);
  switch (e) {
    case SSL_ERROR_WANT_READ: return TlsStep::kWantRead;
    case SSL_ERROR_WANT_WRITE: return TlsStep::kWantWrite;
    case SSL_ERROR_ZERO_RETURN: ERR_clear_error(); return TlsStep::kClosed;
    case SSL_ERROR_SYSCALL:
      ERR_clear_error();
      // The callers set errno to 0 before the call, so 0 here means that the connection ended
      // without a system error.
      return errno == 0 ? TlsStep::kClosed : TlsStep::kError;
    default: ERR_clear_error(); return TlsStep::kError;
  }
}

TlsStep TlsSession::read(uint8_t* buffer, size_t n, size_t* moved) {
  *moved = 0;
  errno = 0;
  int r = SSL_read_ex(asSsl(ssl_), buffer, n, moved);
  return r == 1 ? TlsStep::kDone : step(r);
}

TlsStep TlsSession::write(const uint8_t* buffer, size_t n, size_t* moved) {
  *moved = 0;
  errno = 0;
  int r = SSL_write_ex(asSsl(ssl_), buffer, n, moved);
  return r == 1 ? TlsStep::kDone : step(r);
}

TlsStep TlsSession::peek() {
  uint8_t byte;
  size_t got = 0;
  errno = 0;
  int r = SSL_peek_ex(asSsl(ssl_), &byte, 1, &got);
  if (r == 1) return TlsStep::kDone;
  TlsStep s = step(r);
  // An end or failure is passed off as kDone so that the caller goes on to read, which reports it;
  // only the two waiting states come back as they are.
  return s == TlsStep::kClosed || s == TlsStep::kError ? TlsStep::kDone : s;
}

bool TlsSession::pending() const { return SSL_pending(asSsl(ssl_)) > 0; }

void TlsSession::close() {
  if (closed_) return;
  closed_ = true;
  SSL_shutdown(asSsl(ssl_));
  ERR_clear_error();
}

std::unique_ptr<TlsServer> TlsServer::create(const std::string& certificateFile,
                                             const std::string& keyFile, std::string* error) {
  std::unique_ptr<TlsServer> server(new TlsServer());
  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  if (ctx == nullptr) {
    *error = "TLS: " + opensslText("cannot make a context");
    return nullptr;
  }
  // From here the server owns the context, so the early returns below free it too.
  server->context_ = ctx;
  SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
#ifdef SSL_OP_IGNORE_UNEXPECTED_EOF
  // A peer that drops the connection without a closing alert then counts as a normal end, which
  // step() reports as kClosed.
  SSL_CTX_set_options(ctx, SSL_OP_IGNORE_UNEXPECTED_EOF);
#endif
  // Lets a write that has to be repeated come from another address, as long as the bytes are the
  // same.
  SSL_CTX_set_mode(ctx, SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  // Sessions are not resumed: each connection is one handshake, and no ticket key has to be kept.
  SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_OFF);
  SSL_CTX_set_num_tickets(ctx, 0);
  if (SSL_CTX_use_certificate_chain_file(ctx, certificateFile.c_str()) != 1) {
    *error = "[Server] TlsCertificate=" + certificateFile + ": " + opensslText("cannot be read");
    return nullptr;
  }
  bool keyRead = SSL_CTX_use_PrivateKey_file(ctx, keyFile.c_str(), SSL_FILETYPE_PEM) == 1;
  // Loading the key already compares it with the certificate loaded above, so a mismatch shows up
  // as a failed load. It is left to the next check, whose message names both files; peeking keeps
  // the error queued for opensslText.
  if (!keyRead && ERR_GET_REASON(ERR_peek_last_error()) != X509_R_KEY_VALUES_MISMATCH) {
    *error = "[Server] TlsKey=" + keyFile + ": " + opensslText("cannot be read");
    return nullptr;
  }
  if (!keyRead || SSL_CTX_check_private_key(ctx) != 1) {
    *error = "[Server] TlsKey=" + keyFile + " does not belong to the certificate of TlsCertificate=" +
             certificateFile;
    ERR_clear_error();
    return nullptr;
  }
  return server;
}

TlsServer::~TlsServer() {
  if (context_ != nullptr) SSL_CTX_free(asContext(context_));
}

std::unique_ptr<TlsSession> TlsServer::accept(int fd, int stopFd, int timeoutMs, std::string* error) {
  int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
    *error = "cannot make the socket non-blocking";
    return nullptr;
  }
  std::unique_ptr<TlsSession> session(new TlsSession());
  SSL* ssl = SSL_new(asContext(context_));
  if (ssl == nullptr || SSL_set_fd(ssl, fd) != 1) {
    // The session does not own ssl yet, so it is freed by hand; that leaves fd open.
    if (ssl != nullptr) SSL_free(ssl);
    *error = opensslText("cannot start a session");
    return nullptr;
  }
  session->ssl_ = ssl;
  using Clock = std::chrono::steady_clock;
  // The deadline is fixed once, so a client that sends its handshake in small pieces cannot
  // stretch it.
  Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    errno = 0;
    int r = SSL_accept(ssl);
    if (r == 1) return session;
    int e = SSL_get_error(ssl, r);
    if (e != SSL_ERROR_WANT_READ && e != SSL_ERROR_WANT_WRITE) {
      *error = e == SSL_ERROR_SYSCALL && ERR_peek_error() == 0
                   ? std::string("the client closed the connection during the handshake")
                   : opensslText("handshake failed");
      // OpenSSL forbids SSL_shutdown after a fatal error; marking the session closed makes its
      // destructor skip it.
      session->closed_ = true;
      return nullptr;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) {
      *error = "handshake not complete in time";
      session->closed_ = true;
      return nullptr;
    }
    pollfd fds[2] = {{fd, static_cast<short>(e == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT), 0},
                     {stopFd, POLLIN, 0}};
    // Without a stop descriptor only the first entry is polled. A time-out or interruption falls
    // through to another SSL_accept, and the check of left then ends the loop.
    int ready = ::poll(fds, stopFd >= 0 ? 2 : 1, static_cast<int>(left));
    if (ready < 0 && errno != EINTR) {
      *error = "poll failed during the handshake";
      return nullptr;
    }
    if (stopFd >= 0 && (fds[1].revents & POLLIN)) {
      *error = "server stopping";
      return nullptr;
    }
  }
}

}  // namespace razud::host

// The CLI's use of the kernel: a link to a host (na_OpenServer with the user logon answered from
// the command line or the terminal), an open database on it, status areas, and error texts
// (GetAPIMsg for kernel codes, ra_GetDBMsg for host conditions).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "razud32/razud32.h"
#include "wire/status_area.h"

namespace razud::cli {

// The time limit of connecting and of every reply, in seconds (0: none), for the kernel and
// for the messages that name it.
void setTimeout(int seconds);

// The kernel's message text for a status code.
std::string kernelMessage(RzStatus code);

// Where to connect: HOST[:PORT] (a bracketed IPv6-style host is not supported by the kernel).
struct Endpoint {
  std::string host = "127.0.0.1";
  std::string port = "7000";
  std::string text() const { return host + ":" + port; }
};
// Parses HOST[:PORT]; throws UsageError for an empty host, a bad port or texts too long for the
// server description.
Endpoint parseEndpoint(const std::string& text, const std::string& defaultPort);

// The answers to the kernel's dialogs: the host logon (user name and password) and the
// database password prompt.
struct Credentials {
  std::optional<std::string> user;          // --user
  std::optional<std::string> password;      // from --password-file
  bool askOnTerminal = true;                // ask what is missing on the terminal
};

// The first line of a file (without its line end): a password given as a file. Throws
// CallError when it cannot be read.
std::string readSecretFile(const std::string& path);

// Draws the File Transfer Monitor's events as a progress line on standard error.
void showTransferProgress(int32_t event, const RzTransferMonitor& monitor);

// Installs the CLI's answers as the kernel's user interface for this process, and the
// progress line as its File Transfer Monitor.
void installDialogAnswers(Credentials* credentials);
// True when the host refused the logon answered from the command line.
bool logonRefused();

// A 42-byte status area.
struct StatusArea {
  int16_t words[RZ_STATUS_AREA_SIZE / 2] = {};
  int16_t* data() { return words; }
  int16_t condition() const { return words[razud::wire::kStatusCondition / 2]; }
  uint16_t lengthWord() const { return static_cast<uint16_t>(words[razud::wire::kStatusLengthWord / 2]); }
  int32_t int32At(size_t byteOffset) const;  // little-endian 32-bit field
  int32_t recordNumber() const { return int32At(razud::wire::kStatusRecordNumber); }
  int32_t entryCount() const { return int32At(razud::wire::kStatusEntryCount); }
  int32_t indexCount() const { return int32At(razud::wire::kStatusIndexCount); }
};

class Connection {
 public:
  // Opens a link to the host; throws CallError with the kernel's text when it fails.
  explicit Connection(const Endpoint& endpoint);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  RzLink* link() { return &link_; }
  const Endpoint& endpoint() const { return endpoint_; }
  std::string serverInfo();
  std::string protocolInfo();
  // Closes the link now; throws CallError when the kernel reports a failure.
  void close();

  // Throws CallError("<what>: <kernel text>") when rc is not 0.
  void check(RzStatus rc, const std::string& what);
  // The host's text for the condition in status (ra_GetDBMsg).
  std::string hostMessage(const StatusArea& status);

 private:
  Endpoint endpoint_;
  RzLink link_{-1, 0};
  bool open_ = false;
};

// True for a database name the base argument can carry: 1 to 120 characters, no blank, ";" or
// control character.
bool validDatabaseName(const std::string& name);

// Read-only or shared-modify access.
enum class OpenMode : int16_t { kModify = 1, kReadOnly = 5 };

class Database {
 public:
  // Opens name with password ("$PROMPT" asks through the kernel's password dialog); throws
  // CallError for a kernel failure or a host condition.
  Database(Connection& connection, const std::string& name, const std::string& password,
           OpenMode mode);
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  Connection& connection() { return connection_; }
  RzLink* link() { return connection_.link(); }
  char* base() { return base_.data(); }
  const std::string& name() const { return name_; }

  // Throws CallError for a kernel failure (rc) or, when status holds a condition other than
  // those in allowed, for the host condition with its text.
  void check(RzStatus rc, const StatusArea& status, const std::string& what,
             std::initializer_list<int16_t> allowed = {});
  void close();

 private:
  Connection& connection_;
  std::string name_;
  std::array<char, 132> base_{};
  bool open_ = false;
};

}  // namespace razud::cli

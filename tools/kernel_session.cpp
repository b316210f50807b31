/*
 * Connects the client to a host through the kernel, opens databases on that link, and turns kernel
 * codes and host conditions into CallError texts. While a link or a database is being opened, the
 * kernel calls back into the dialog functions here, which take their answers from the installed
 * Credentials or the terminal. The callbacks and the Connection constructor share process-wide
 * globals, so installDialogAnswers has to run before a Connection is made. A Database uses its
 * Connection's link even in its destructor, so the Connection must outlive it.
 */
#include "kernel_session.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <vector>

#include "cli_error.h"
#include "platform/tools/terminal_prompt.h"
#include "wire/conditions.h"

namespace razud::cli {

namespace {
// Kept beside the kernel's own setting so that describe can name the limit; at 0 describe words no
// error as a timeout.
int gTimeout = 0;
}

void setTimeout(int seconds) {
  gTimeout = seconds;
  RzSetTimeouts(seconds, seconds);
}

// An empty file gives an empty string, not an error; blanks at either end stay part of the secret.
std::string readSecretFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw CallError("cannot read " + path + ": " + std::strerror(errno));
  std::string line;
  std::getline(in, line);
  // Binary mode leaves the CR of a CRLF line end in place, and it would otherwise become the last
  // character of the password.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

// GetAPIMsg takes the code by address and returns the length of the text, which is capped to the
// buffer here. No length, or nothing but blanks, falls back to "error N", so the result is not
// empty.
std::string kernelMessage(RzStatus code) {
  char text[RZ_MESSAGE_TEXT_SIZE] = {};
  uint32_t c = code;
  int32_t n = GetAPIMsg(&c, text, nullptr);
  std::string message = n > 0 ? std::string(text, std::min<size_t>(static_cast<size_t>(n),
                                                                     sizeof text - 1))
                              : std::string();
  while (!message.empty() && (message.back() == ' ' || message.back() == '\n')) message.pop_back();
  if (message.empty()) message = "error " + std::to_string(code);
  return message;
}

namespace {

// The last socket error of the process or of a link as the kernel words it, or empty.
std::string socketDetail(int32_t linkIndex) {
  // An id of 0 is taken as no recorded socket error, and the text is then not fetched.
  if (na_GetServerMsgId(linkIndex) == 0) return {};
  char text[RZ_SERVER_MSG_SIZE] = {};
  char text2[RZ_SERVER_MSG_SIZE] = {};
  if (na_GetServerMsg(linkIndex, text, text2) != 0) return {};
  text[sizeof text - 1] = '\0';
  return text;
}

// The codes for which describe appends the socket error in parentheses to the kernel's text.
bool transportCode(RzStatus rc) { return rc == 1 || rc == 49 || rc == 50 || rc == 58; }

// The timeout wording needs three things together: code 1 or 30, a limit set through setTimeout,
// and socket error 10060, the Winsock number for a connection that timed out. Other failures get
// the kernel's text.
std::string describe(RzStatus rc, int32_t linkIndex) {
  if ((rc == 1 || rc == 30) && gTimeout > 0 && na_GetServerMsgId(linkIndex) == 10060) {
    return "the host did not answer within " + std::to_string(gTimeout) +
           (gTimeout == 1 ? " second" : " seconds") + " (--timeout); the connection was given up";
  }
  std::string message = kernelMessage(rc);
  if (transportCode(rc)) {
    std::string detail = socketDetail(linkIndex);
    if (!detail.empty()) message += " (" + detail + ")";
  }
  return message;
}

// ---- Dialog answers ----

Credentials* gCredentials = nullptr;
// Calls of the logon dialog since installDialogAnswers. Above 1, the previous answer was turned
// down; still 0 after a successful open, the host wanted no logon.
int gLogonAsked = 0;
bool gLogonRefused = false;

// Copies at most 16 characters, so the 17th byte stays zero as the terminator. A limit of 0 counts
// as 16; with a limit of 8 a text of 20 characters is cut to 8. Clearing first removes the rest of
// a longer earlier answer.
void copyField(char (&field)[17], const std::string& text, uint32_t limit) {
  size_t n = std::min<size_t>({text.size(), limit == 0 ? 16 : limit, 16});
  std::memset(field, 0, sizeof field);
  std::memcpy(field, text.data(), n);
}

// The kernel's message boxes (errors when DisplayErrors asks for them, the host's message 53)
// go to standard error.
int32_t onMessageBox(void*, const char* text, const char*, uint32_t style) {
  std::fprintf(stderr, "razud: %s\n", text != nullptr ? text : "");
  // As in the Win32 MessageBox, the low four bits of the style select the buttons; 3 and 4 are the
  // sets that offer Yes.
  uint32_t type = style & 0x0F;
  return (type == 3 || type == 4) ? 6 : 1;  // the default button: Yes, otherwise OK
}

// Returns 0 with the fields filled in, 13 when an answer is missing, or 100 to give up after a
// refusal. The Connection constructor turns 13 into a hint about the options to give, and
// gLogonRefused into a message about the refused logon.
int32_t onLogonDialog(void*, RzDialogFields* fields) {
  Credentials& c = *gCredentials;
  ++gLogonAsked;
  // With both values given in advance, another round would send the same refused pair, so the
  // second call gives up instead of asking.
  bool fromCommandLine = c.user.has_value() && c.password.has_value();
  if (gLogonAsked > 1) {
    if (fromCommandLine || !c.askOnTerminal || !haveTerminal()) {
      gLogonRefused = true;
      return 100;
    }
    tellTerminal("The host did not accept the user name or password; try again.\n");
    // Matters when a password was given without a user: it has just been refused, so this round
    // asks for both. The reset changes the caller's Credentials; a given user name is kept and
    // only the password is asked again.
    c.password.reset();
  }
  std::string user;
  if (c.user) {
    user = *c.user;
  } else {
    if (!c.askOnTerminal) return 13;
    auto typed = askTerminal("User name: ", false);
    if (!typed) return 13;
    user = *typed;
  }
  std::string password;
  if (c.password) {
    password = *c.password;
  } else {
    if (!c.askOnTerminal) return 13;
    auto typed = askTerminal("Password for " + user + ": ", true);
    if (!typed) return 13;
    password = *typed;
  }
  copyField(fields->user, user, fields->fieldLimit);
  copyField(fields->password, password, fields->fieldLimit);
  return 0;
}

// Answers the "$PROMPT" password that the Database constructor passes. Its 13 comes with the hint
// about --db-password-file there.
int32_t onPasswordDialog(void*, RzDialogFields* fields) {
  if (!gCredentials->askOnTerminal) return 13;
  std::string name = fields->database != nullptr ? fields->database : "";
  auto typed = askTerminal("Password for database " + name + ": ", true);
  if (!typed) return 13;
  copyField(fields->password, *typed, fields->fieldLimit);
  return 0;
}

void onTransferMonitor(void*, int32_t event, const RzTransferMonitor* monitor) {
  showTransferProgress(event, *monitor);
}

}  // namespace

// Stores the pointer, not a copy, so the Credentials must live as long as dialogs can arrive.
// Resetting the counter keeps the first logon of a new session from being taken for a repeated
// one.
void installDialogAnswers(Credentials* credentials) {
  gCredentials = credentials;
  gLogonAsked = 0;
  gLogonRefused = false;
  RzUserInterfaceCallbacks callbacks{};
  callbacks.messageBox = onMessageBox;
  callbacks.logonDialog = onLogonDialog;
  callbacks.passwordDialog = onPasswordDialog;
  callbacks.transferMonitor = onTransferMonitor;
  RzSetUserInterface(RZ_UI_CALLBACKS, &callbacks);
}

bool logonRefused() { return gLogonRefused; }

Endpoint parseEndpoint(const std::string& text, const std::string& defaultPort) {
  Endpoint e;
  e.port = defaultPort;
  std::string host = text;
  // Splits at the last colon: "alpha:7001" gives host alpha and port 7001, "alpha" keeps the
  // default port, and "alpha:" fails below because its port is empty.
  size_t colon = text.rfind(':');
  if (colon != std::string::npos) {
    host = text.substr(0, colon);
    e.port = text.substr(colon + 1);
  }
  if (host.empty()) throw UsageError("no host name in '" + text + "'");
  if (host.size() > 32) throw UsageError("host name '" + host + "' is longer than 32 characters");
  if (host.find_first_of(" ;") != std::string::npos) throw UsageError("bad host name '" + host + "'");
  // Checked before std::stol, which would throw its own exception on text without digits; the cap
  // of five digits also keeps the number in range.
  bool digits = !e.port.empty() && e.port.size() <= 5 &&
                std::all_of(e.port.begin(), e.port.end(), [](char c) { return c >= '0' && c <= '9'; });
  if (!digits || std::stol(e.port) < 1 || std::stol(e.port) > 65535) {
    throw UsageError("bad port '" + e.port + "' (1 to 65535)");
  }
  e.host = host;
  return e;
}

// Builds the value from single bytes, lowest first, so neither alignment nor the machine's byte
// order matters: 10 27 00 00 (hex) gives 10000. byteOffset + 3 must lie inside the area.
int32_t StatusArea::int32At(size_t byteOffset) const {
  uint8_t bytes[RZ_STATUS_AREA_SIZE];
  std::memcpy(bytes, words, sizeof bytes);
  uint32_t v = static_cast<uint32_t>(bytes[byteOffset]) |
               static_cast<uint32_t>(bytes[byteOffset + 1]) << 8 |
               static_cast<uint32_t>(bytes[byteOffset + 2]) << 16 |
               static_cast<uint32_t>(bytes[byteOffset + 3]) << 24;
  return static_cast<int32_t>(v);
}

Connection::Connection(const Endpoint& endpoint) : endpoint_(endpoint) {
  RzServerDescription description;
  // Zeroing first and copying at most size - 1 bytes leaves both texts terminated.
  std::memset(&description, 0, sizeof description);
  description.protocol = RZ_PROTOCOL_TCP;
  std::memcpy(description.host, endpoint.host.data(),
              std::min(endpoint.host.size(), sizeof description.host - 1));
  std::memcpy(description.port, endpoint.port.data(),
              std::min(endpoint.port.size(), sizeof description.port - 1));
  RzStatus rc = na_OpenServer(&description, &link_);
  if (rc != 0) {
    std::string message;
    // Set by onLogonDialog during na_OpenServer. The message is then built from the refusal's own
    // code and host text instead of rc.
    if (logonRefused()) {
      message = "the host did not accept the logon of user " +
                (gCredentials && gCredentials->user ? *gCredentials->user : std::string("?"));
      // Why: an unknown user, a wrong password and a locked account read differently.
      uint32_t refusal = 0;
      char hostText[256] = {};
      if (RzGetLogonRefusal(&refusal, hostText, sizeof hostText) == 0 && refusal != 0) {
        message += ": " + kernelMessage(refusal);
        if (hostText[0] != '\0') message += std::string(" (host: ") + hostText + ")";
      }
    } else {
      // No link was opened, so -1 asks for the process's socket error rather than a link's.
      message = describe(rc, -1);
      if (rc == 13) {
        message += gCredentials && gCredentials->user
                       ? " (the host wants a logon and no password was given: give it with "
                         "--password-file FILE)"
                       : " (the host wants a logon: give --user NAME and --password-file FILE)";
      }
    }
    throw CallError("connect " + endpoint.text() + ": " + message);
  }
  // Reached only with a link to close. When the constructor throws above, C++ does not run the
  // destructor.
  open_ = true;
  if (gCredentials != nullptr && gCredentials->user && gLogonAsked == 0) {
    std::fprintf(stderr, "razud: note: the host asks for no logon; --user %s was not used\n",
                 gCredentials->user->c_str());
  }
}

// Drops the result of the close, since a destructor must not throw; call close() first where a
// failure should be reported.
Connection::~Connection() {
  if (!open_) return;
  int reserved = 0;
  na_CloseServer(link_.index, &reserved);
  open_ = false;
}

void Connection::close() {
  if (!open_) return;
  int reserved = 0;
  // Cleared before the call, so that the destructor does not close the link a second time after
  // the throw below.
  open_ = false;
  RzStatus rc = na_CloseServer(link_.index, &reserved);
  if (rc != 0) throw CallError("close " + endpoint_.text() + ": " + kernelMessage(rc));
}

std::string Connection::serverInfo() {
  char text[1024] = {};
  check(GetServerInfo(&link_, 0, sizeof text - 1, text), "server information");
  return text;
}

std::string Connection::protocolInfo() {
  char text[256] = {};
  check(GetProtocolInfo(&link_, 0, sizeof text - 1, text), "protocol information");
  return text;
}

void Connection::check(RzStatus rc, const std::string& what) {
  if (rc == 0) return;
  throw CallError(what + ": " + describe(rc, link_.index));
}

// Does not throw when the text cannot be fetched, since its callers are already building an error:
// a failure or a blank text gives "host condition N". Works on a copy because ra_GetDBMsg takes a
// writable area.
std::string Connection::hostMessage(const StatusArea& status) {
  StatusArea copy = status;
  // The length comes back as int16_t, at most 32767, so a reported length fits this buffer.
  std::vector<char> text(65536, '\0');
  int16_t length = 0;
  RzStatus rc = ra_GetDBMsg(&link_, copy.data(), text.data(), &length);
  std::string message;
  if (rc == 0 && length > 0) message.assign(text.data(), static_cast<size_t>(length));
  while (!message.empty() && (message.back() == ' ' || message.back() == '\0' ||
                              message.back() == '\n')) {
    message.pop_back();
  }
  if (message.empty()) message = "host condition " + std::to_string(status.condition());
  return message;
}

namespace {

// A refusal from the host carries only its status area; a call that expects data after it
// then reports that the reply is shorter than its layout (23) although the exchange completed
// and the status area holds the host's condition. The condition is what the user needs.
bool hostRefusal(RzStatus rc, const StatusArea& status) {
  // Code 23 with condition 0 stays a kernel failure, as the host then gave no reason of its own.
  return rc == 23 && status.condition() != 0;
}

}  // namespace

bool validDatabaseName(const std::string& name) {
  // The Database constructor relies on this limit: two blanks, 120 characters and ";" take 123 of
  // the 132 bytes of base_.
  if (name.empty() || name.size() > 120) return false;
  return std::none_of(name.begin(), name.end(), [](char c) {
    return c == ' ' || c == ';' || static_cast<unsigned char>(c) < 0x21 || c == 0x7F;
  });
}

Database::Database(Connection& connection, const std::string& name, const std::string& password,
                   OpenMode mode)
    : connection_(connection), name_(name) {
  if (!validDatabaseName(name)) throw UsageError("bad database name '" + name + "'");
  // The name goes to the kernel as two blanks, the name and ";", with zeros after it: "  STOCK;"
  // for STOCK.
  base_.fill('\0');
  base_[0] = ' ';
  base_[1] = ' ';
  std::memcpy(base_.data() + 2, name.data(), name.size());
  base_[2 + name.size()] = ';';
  StatusArea status;
  int16_t m = static_cast<int16_t>(mode);
  RzStatus rc = 0;
  bool prompt = password == "$PROMPT";
  if (prompt) {
    // A database without passwords opens with an empty one: ask only when the host refuses it
    // for want of a password.
    rc = ra_OpenDB(link(), base(), ";", &m, status.data());
    // From here prompt means that a second open is needed. The condition may come with rc 0 or
    // with 23, so both are accepted.
    prompt = (rc == 0 || hostRefusal(rc, status)) && status.condition() == wire::cond::kPassword;
    if (prompt) {
      // A fresh area keeps the password condition of the first try from being read as the result
      // of the second.
      status = StatusArea();
      rc = ra_OpenDB(link(), base(), "$PROMPT", &m, status.data());
    }
  } else {
    std::string pw = password + ";";
    rc = ra_OpenDB(link(), base(), pw.c_str(), &m, status.data());
    std::fill(pw.begin(), pw.end(), '\0');
  }
  // Kernel failures are reported first; a host refusal passes through to the condition check
  // below, which has the host's text.
  if (rc != 0 && !(hostRefusal(rc, status))) {
    std::string message = "open " + name + ": " + kernelMessage(rc);
    if (rc == 13) message += " (give the password with --db-password-file FILE)";
    throw CallError(message);
  }
  if (status.condition() != 0) {
    throw CallError("open " + name + ": " + connection_.hostMessage(status) + " (host condition " +
                    std::to_string(status.condition()) + ")");
  }
  open_ = true;
}

Database::~Database() {
  if (!open_) return;
  StatusArea status;
  int16_t mode = 1;
  ra_CloseDB(link(), base(), "", &mode, status.data());
  open_ = false;
}

void Database::close() {
  if (!open_) return;
  // Cleared first, as in Connection::close, so a throwing check does not lead to a second close in
  // the destructor.
  open_ = false;
  StatusArea status;
  int16_t mode = 1;
  check(ra_CloseDB(link(), base(), "", &mode, status.data()), status, "close " + name_);
}

// Kernel failures throw before the condition is looked at, except for a host refusal, whose
// condition is the better message. An allowed condition returns just like 0, so the caller has to
// read status to tell them apart.
void Database::check(RzStatus rc, const StatusArea& status, const std::string& what,
                     std::initializer_list<int16_t> allowed) {
  if (rc != 0 && !hostRefusal(rc, status)) connection_.check(rc, what);
  int16_t c = status.condition();
  if (c == 0) return;
  if (std::find(allowed.begin(), allowed.end(), c) != allowed.end()) return;
  throw CallError(what + ": " + connection_.hostMessage(status) + " (host condition " +
                  std::to_string(c) + ")");
}

}  // namespace razud::cli

/*
 * Turns one request block into one reply and decides whether the connection goes on. dispatch
 * sends user checks to userCheck first, then applies the logon gate, then passes the request to
 * the host parameter code or the session's handler. Whichever branch ran, the finished reply is
 * measured, replaced if it is unusable, and its condition is read back for the log. loggedOn_,
 * failedChecks_ and the session's user carry the logon outcome from one request to the next.
 */
#include "host/server/dispatcher.h"

#include <string>

#include <algorithm>
#include <cctype>
#include <exception>

#include "host/server/host_parameters.h"
#include "wire/protocol.h"
#include "wire/conditions.h"
#include "wire/status_area.h"
#include "wire/codes.h"

namespace razud::host {

namespace {

// The server's own refusal in the reply form of the request: a relational status block with a
// 32-bit status code for relational requests, a status area for all others.
void writeRefusal(ByteWriter& reply, uint16_t wireCode, int16_t condition, int16_t secondary = 0) {
  if (wire::isRelationalWire(wireCode)) {
    // Widening through int32_t keeps the sign: -2 goes out as 0xFFFFFFFE, not 0x0000FFFE, so a
    // 32-bit reader still sees -2.
    reply.fill(0, wire::kQeStatusSize, 0)
        .putLe32(wire::kQeStatusCode, static_cast<uint32_t>(static_cast<int32_t>(condition)))
        .putLe32(wire::kQeStatusSecondary, static_cast<uint32_t>(static_cast<int32_t>(secondary)));
  } else {
    writeStatusArea(reply, condition, 0, secondary);
  }
}

}  // namespace

// Context and session are kept by reference and the handler as a bare pointer, so all that are
// given must outlive the dispatcher.
Dispatcher::Dispatcher(ServerContext& context, SessionInfo& session, RequestHandler* handler)
    : context_(context), session_(session), handler_(handler) {}

// The outcome starts as kUnknownUser, so a malformed request lands in the failure count below
// without a password having been checked. Each path writes a reply, even when the connection is
// about to close.
DispatchResult Dispatcher::userCheck(const uint8_t* request, size_t length, ByteWriter& reply) {
  DispatchResult result;
  auto check = parseUserCheck(request, length);
  LogonResult outcome = LogonResult::kUnknownUser;
  if (!check) {
    writeStatusArea(reply, wire::cond::kBadRequest);
    context_.logger.logf("connection %d: malformed user check", session_.connectionNumber);
  } else if (bool first = false; !context_.guesses.admit({"address " + session_.peerAddress},
                                                          &first)) {
    // Too many failed checks from this address lately: refused without checking.
    outcome = LogonResult::kLocked;
    writeUserCheckReply(reply, static_cast<int16_t>(outcome), "Account locked.");
    if (first) {
      context_.logger.logf(
          "connection %d: user checks refused for a while: too many failed checks from %s",
          session_.connectionNumber, session_.peerAddress.c_str());
    }
  } else {
    outcome = context_.logon.check(check->user, check->password);
    // Wrong passwords and unknown users count against the address; a locked account's answer
    // leaves that tally alone.
    if (outcome == LogonResult::kWrongPassword || outcome == LogonResult::kUnknownUser)
      context_.guesses.failed({"address " + session_.peerAddress});
    std::string message;
    switch (outcome) {
      case LogonResult::kAccepted: message = "User accepted."; break;
      case LogonResult::kUnknownUser: message = "Unknown user."; break;
      case LogonResult::kWrongPassword: message = "Wrong password."; break;
      case LogonResult::kLocked:
        message = "Account locked for another " +
                  std::to_string(context_.logon.secondsLocked(check->user)) + " seconds.";
        break;
    }
    writeUserCheckReply(reply, static_cast<int16_t>(outcome), message.c_str());
    context_.logger.logf("connection %d: user check for %s: %s", session_.connectionNumber,
                         printableText(check->user, 16).c_str(), message.c_str());
  }
  if (check && outcome == LogonResult::kAccepted) {
    loggedOn_ = true;
    failedChecks_ = 0;
    std::string user = check->user;
    // The cast to unsigned char matters: toupper is undefined for negative values other than EOF,
    // and char may be signed.
    for (char& c : user) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Stored in upper case. Where logon is required, file transfer refuses to run while this name
    // is empty.
    session_.user = user;
  } else if (++failedChecks_ >= kMaxFailedChecks) {
    // Everything but an accepted check counts here, malformed and locked-out ones included. With a
    // limit of 3, two failures leave the connection open and the third closes it after its reply;
    // an accepted check in between starts the count again at zero.
    context_.logger.logf("connection %d: %d failed user checks, closing",
                         session_.connectionNumber, failedChecks_);
    result.close = true;
  }
  return result;
}

DispatchResult Dispatcher::dispatch(uint16_t wireCode, const uint8_t* request, size_t length,
                                    uint8_t* reply, size_t capacity) {
  capacity = std::min(capacity, wire::kMaxReplyLength);
  ByteWriter writer(reply, capacity);
  DispatchResult result;
  // Tested ahead of the logon gate, or nobody could log on where logon is required.
  if (wireCode == wire::kWireCheckUser) {
    result = userCheck(request, length, writer);
  } else if (context_.config.requireLogon && !loggedOn_) {
    writeRefusal(writer, wireCode, wire::cond::kLogonRequired);
  } else if (wireCode == wire::kWireSetHostParm) {
    handleHostParameter(context_, session_, request, length, writer);
  } else if (handler_) {
    try {
      // A false return ends the connection, but a reply the handler has already written is still
      // sent.
      if (!handler_->handle(wireCode, request, length, writer)) result.close = true;
    } catch (const std::exception& e) {
      // Nothing may leave a session thread: answer a host error instead.
      context_.logger.logf("connection %d: request %u: %s", session_.connectionNumber, wireCode,
                           e.what());
      // A fresh writer drops whatever the handler wrote before it threw, so the refusal starts at
      // the first byte of the reply.
      writer = ByteWriter(reply, capacity);
      writeRefusal(writer, wireCode, wire::cond::kHostError, wire::cond::kHostInternal);
    } catch (...) {
      context_.logger.logf("connection %d: request %u: unexpected failure",
                           session_.connectionNumber, wireCode);
      writer = ByteWriter(reply, capacity);
      writeRefusal(writer, wireCode, wire::cond::kHostError, wire::cond::kHostInternal);
    }
  } else {
    writeRefusal(writer, wireCode, wire::cond::kBadRequest);
  }

  if (result.close && writer.ok() && writer.size() == 0) {
    result.replyLength = 0;  // the handler ended the session without an answer
  } else if (!writer.ok() || writer.size() < 2) {
    // The reply did not fit its buffer (or nothing was written): say so instead of sending a
    // cut reply.
    ByteWriter replacement(reply, capacity);
    writeRefusal(replacement, wireCode, wire::cond::kHostError, wire::cond::kHostReplyTooLong);
    result.replyLength = replacement.size();
  } else {
    result.replyLength = writer.size();
  }

  // The message call answers with the condition it was asked about: not a failure.
  if (wireCode != wire::kWireCheckUser && wireCode != wire::kWireGetDBMsg) {
    // The condition is read back from the finished bytes, so handler replies, refusals and host
    // parameter answers are logged by the same code. The field's width follows the reply form, as
    // in writeRefusal.
    ByteReader r(reply, result.replyLength);
    bool relational = wire::isRelationalWire(wireCode);
    int32_t condition =
        relational ? r.le32s(wire::kQeStatusCode) : r.le16s(wire::kStatusCondition);
    if (condition != wire::cond::kOk) {
      int32_t secondary =
          relational ? r.le32s(wire::kQeStatusSecondary) : r.le16s(wire::kStatusSecondary);
      context_.logger.logf("connection %d: request %u: condition %d (secondary %d)",
                           session_.connectionNumber, wireCode, condition, secondary);
    }
  }
  return result;
}

}  // namespace razud::host

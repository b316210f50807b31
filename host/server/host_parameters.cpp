/*
 * Answers the host parameter requests of one session. handleHostParameter parses the request and
 * picks a branch by parameter number; command texts go on to hostCommand, which splits off a verb
 * and picks again. Each branch writes a status area, and any data follows it with its size in the
 * length word. File names from the client are used with the configured files directory, and the
 * session text stays in the session between requests.
 */
#include "host/server/host_parameters.h"

#include <sqlite3.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/host/files_dir.h"
#include "platform/host/process.h"
#include "host/common/user_exits.h"
#include "wire/status_area.h"
#include "wire/protocol.h"
#include "wire/conditions.h"

namespace razud::host {

namespace {

constexpr uint16_t kServerVersionNumber = 10000;  // 1.00.00

void replyText(ByteWriter& reply, std::string_view text) {
  // A terminated text: the length word counts the NUL.
  size_t room = wire::kMaxReplyLength - wire::kStatusAreaSize - 1;
  // The room leaves space for the status area and the NUL: 65,535 - 42 - 1 is 65,492, so the
  // length word peaks at 65,493 and still fits 16 bits.
  if (text.size() > room) text = text.substr(0, room);
  writeStatusArea(reply, wire::cond::kOk, static_cast<uint16_t>(text.size() + 1));
  reply.putBytes(wire::kStatusAreaSize, text.data(), text.size());
  reply.putU8(wire::kStatusAreaSize + text.size(), 0);
}

// The system's error text goes to the log; the client gets just the general file error code.
void replyFileError(ServerContext& context, SessionInfo& session, ByteWriter& reply,
                    const char* what, int error) {
  context.logger.logf("connection %d: %s: %s", session.connectionNumber, what,
                      std::strerror(error));
  writeStatusArea(reply, wire::cond::kHostError, 0, wire::cond::kHostFileError);
}

// Serves both the remove parameter and the PURGE command. A refused name gets a condition of its
// own, a failed removal the general file error.
void removeFile(ServerContext& context, SessionInfo& session, std::string_view raw,
                ByteWriter& reply) {
  std::string_view name = clientFileName(raw);
  RemoveResult removed = removeClientFile(context.config.effectiveFilesDir(), name);
  if (removed.refused) {
    context.logger.logf("connection %d: file name refused: %s", session.connectionNumber,
                        printableText(name).c_str());
    writeStatusArea(reply, wire::cond::kFileRefused);
    return;
  }
  if (!removed.removed) {
    replyFileError(context, session, reply, "remove failed", removed.error);
    return;
  }
  writeStatusArea(reply, wire::cond::kOk);
}

std::string upperWord(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  // The end loses more than the front does: semicolons, NULs and line ends go too, so "  NOOP;"
  // with a line end becomes "NOOP".
  while (!text.empty() && (text.back() == ' ' || text.back() == ';' || text.back() == '\0' ||
                           text.back() == '\t' || text.back() == '\r' || text.back() == '\n')) {
    text.remove_suffix(1);
  }
  return text;
}

// The built-in host commands. None of them reaches a shell or a program.
void hostCommand(ServerContext& context, SessionInfo& session, std::string_view raw,
                 ByteWriter& reply) {
  std::string_view command = trim(raw);
  size_t blank = command.find(' ');
  // Without a blank, find gives npos and substr takes the whole text as the verb. "purge  a.txt;"
  // gives the verb PURGE and the argument "a.txt"; a tab does not end the verb.
  std::string verb = upperWord(command.substr(0, blank));
  std::string_view argument =
      blank == std::string_view::npos ? std::string_view() : trim(command.substr(blank + 1));
  if (verb == "NOOP" || verb == "HELLO") {
    writeStatusArea(reply, wire::cond::kOk);
  } else if (verb == "LOG") {
    context.logger.logf("connection %d says: %s", session.connectionNumber,
                        printableText(argument, 200).c_str());
    writeStatusArea(reply, wire::cond::kOk);
  } else if (verb == "SESSION") {
    // With no argument this clears the text, whereas a blank session text parameter leaves it as
    // it is.
    session.sessionText = std::string(argument.substr(0, kMaxSessionText));
    writeStatusArea(reply, wire::cond::kOk);
  } else if (verb == "PURGE") {
    removeFile(context, session, argument, reply);
  } else {
    writeStatusArea(reply, wire::cond::kUnknownCommand);
  }
}

void userExit(ServerContext& context, SessionInfo& session, const HostParmRequest& req,
              ByteWriter& reply) {
  auto call = parseUserExitValue(req.value, req.valueLength);
  if (!call) {
    writeStatusArea(reply, wire::cond::kBadRequest);
    return;
  }
  auto result = runUserExit(context.config.userExits, *call, session);
  if (!result) {
    writeStatusArea(reply, wire::cond::kUnknownUserExit);
    return;
  }
  size_t room = wire::kMaxReplyLength - wire::kStatusAreaSize;
  // Unlike replyText, this adds no NUL: the result goes out as raw bytes, cut at 65,535 - 42 =
  // 65,493.
  size_t n = result->size() < room ? result->size() : room;
  writeStatusArea(reply, wire::cond::kOk, static_cast<uint16_t>(n));
  reply.putBytes(wire::kStatusAreaSize, result->data(), n);
}

}  // namespace

HostInfo defaultHostInfo() {
  HostInfo info;
  info.serverVersion = kServerVersionNumber;
  info.serverName = "razud-host";
  info.serverText = std::to_string(os::processId());
  info.engineVersion = kServerVersionNumber;
  info.engineName = "razud-host keyword index";
  info.engineText = std::string("SQLite ") + sqlite3_libversion();
  return info;
}

void handleHostParameter(ServerContext& context, SessionInfo& session, const uint8_t* request,
                         size_t length, ByteWriter& reply) {
  auto req = parseHostParm(request, length);
  if (!req) {
    writeStatusArea(reply, wire::cond::kBadRequest);
    return;
  }
  // This view points into the request, so text that must last longer, such as the session text, is
  // copied into a string.
  std::string_view value(reinterpret_cast<const char*>(req->value), req->valueLength);
  switch (req->parameter) {
    case wire::kParmHostCommand:
      hostCommand(context, session, value, reply);
      break;
    case wire::kParmHostInfo: {
      // Works on a copy, so the connection number goes into this reply alone and the context's own
      // block stays unchanged.
      HostInfo info = context.hostInfo;
      info.connectionNumber = static_cast<int16_t>(session.connectionNumber);
      auto block = encodeHostInfo(info);
      writeStatusArea(reply, wire::cond::kOk, static_cast<uint16_t>(block.size()));
      reply.putBytes(wire::kStatusAreaSize, block.data(), block.size());
      break;
    }
    case wire::kParmSessionText:
      // A blank value just asks for the current text. Any other value replaces it first, cut to
      // kMaxSessionText, and the reply then shows what was stored.
      if (!trim(value).empty()) {
        session.sessionText = std::string(trim(value).substr(0, kMaxSessionText));
      }
      replyText(reply, session.sessionText);
      break;
    case wire::kParmRemoveFile:
      removeFile(context, session, value, reply);
      break;
    case wire::kParmUniqueFile: {
      auto name = createUniqueFile(context.config.effectiveFilesDir());
      if (!name) {
        // Depends on errno still holding the cause from createUniqueFile; a call placed between
        // the two could overwrite it.
        replyFileError(context, session, reply, "new file failed", errno);
      } else {
        replyText(reply, *name);
      }
      break;
    }
    case wire::kParmUserExit:
      userExit(context, session, *req, reply);
      break;
    default:
      writeStatusArea(reply, wire::cond::kBadMode);
      break;
  }
}

}  // namespace razud::host

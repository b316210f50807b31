// razud copy and razud rm: files in the host's files directory.

#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "cli_context.h"
#include "cli_error.h"
#include "platform/tools/terminal_prompt.h"

namespace razud::cli {

namespace {

// A host file operand: [HOST[:PORT]]:FILE.
struct HostFile {
  std::optional<std::string> endpoint;  // HOST[:PORT] when given
  std::string name;
};

bool isHostOperand(const std::string& text) {
  // A local name with a colon in it is written with a leading "/" or "./".
  return text.find(':') != std::string::npos && text.front() != '/' && text.rfind("./", 0) != 0;
}

HostFile parseHostFile(const std::string& text) {
  size_t colon = text.rfind(':');
  HostFile f;
  if (colon == std::string::npos) {
    f.name = text;
  } else {
    f.name = text.substr(colon + 1);
    if (colon > 0) f.endpoint = text.substr(0, colon);
  }
  if (f.name.empty()) throw UsageError("no host file name in '" + text + "'");
  if (f.name.size() > 127) throw UsageError("a host file name has at most 127 characters");
  // The host takes a name up to its first ";" or blank.
  if (f.name.find_first_of(" ;") != std::string::npos) {
    throw UsageError("bad host file name '" + f.name + "'");
  }
  return f;
}

void useEndpoint(CliContext& ctx, const HostFile& f) {
  if (f.endpoint) ctx.endpoint = parseEndpoint(*f.endpoint, ctx.line.value("port").value_or("7000"));
}

std::string errorText(RzStatus rc) {
  std::string text = kernelMessage(rc);
  if (rc > 10000 && rc < 20000) text += " (error " + std::to_string(rc - 10000) + ")";
  return text;
}

}  // namespace

int runCopy(CliContext& ctx) {
  ctx.line.expectOperands(2, 2, "copy [--text] LOCAL HOST:FILE | copy [--text] HOST:FILE LOCAL");
  const std::string& first = ctx.line.operands()[0];
  const std::string& second = ctx.line.operands()[1];
  bool send = !isHostOperand(first) && isHostOperand(second);
  bool receive = isHostOperand(first) && !isHostOperand(second);
  if (!send && !receive) {
    throw UsageError("name one local file and one host file (HOST:FILE, or :FILE for --host)");
  }
  const std::string& local = send ? first : second;
  HostFile remote = parseHostFile(send ? second : first);
  useEndpoint(ctx, remote);
  auto connection = ctx.connect();
  int16_t mode = static_cast<int16_t>((send ? 1 : 0) + (ctx.line.has("text") ? 10 : 0));
  // The transfer monitor is the progress line on standard error; without a terminal there is
  // nothing to show it on.
  if (!standardErrorIsTerminal()) mode = static_cast<int16_t>(mode + 100);
  std::string shown = ctx.endpoint.text() + ":" + remote.name;
  RzStatus rc = na_CopyFile(connection->link(), &mode, local.c_str(), remote.name.c_str());
  if (rc == 38) throw CallError("cannot open local file '" + local + "'");
  if (rc != 0) {
    throw CallError("copy " + (send ? local + " to " + shown : shown + " to " + local) + ": " +
                    errorText(rc));
  }
  if (send) {
    // The end of a file sent awaits no answer, so the host may still be writing and naming it.
    // Any answer to an ordinary request comes after that: once it is here, the file is there.
    uint16_t length = 4;
    uint32_t condition = 0;
    RzStatus confirmed = ra_DoHostCmd(connection->link(), "   ", &length, "NOOP", &condition);
    if (confirmed != 0) {
      throw CallError("copy " + local + " to " + shown + ": the host did not confirm the file: " +
                      errorText(confirmed));
    }
  }
  if (ctx.format == Format::kTable) {
    ctx.out << (send ? "sent " + local + " to " + shown : "received " + shown + " into " + local)
            << "\n";
  }
  connection->close();
  return kExitOk;
}

int runRm(CliContext& ctx) {
  ctx.line.expectOperands(1, 1, "rm HOST:FILE");
  HostFile remote = parseHostFile(ctx.line.operands()[0]);
  useEndpoint(ctx, remote);
  auto connection = ctx.connect();
  int16_t parameter = 5;  // remove a file in the host's files directory
  uint16_t length = static_cast<uint16_t>(remote.name.size());
  uint32_t condition = 0;
  connection->check(ra_SetHostParm(connection->link(), "   ", &parameter, &length,
                                   remote.name.data(), &condition),
                    "remove " + remote.name);
  int16_t c = static_cast<int16_t>(condition);
  if (c != 0) {
    StatusArea status;
    status.words[0] = c;
    throw CallError("remove " + remote.name + ": " + connection->hostMessage(status) +
                    " (host condition " + std::to_string(c) + ")");
  }
  if (ctx.format == Format::kTable) ctx.out << "removed " << remote.name << "\n";
  connection->close();
  return kExitOk;
}

// The progress line of a transfer on standard error, redrawn in place.
void showTransferProgress(int32_t event, const RzTransferMonitor& m) {
  using Clock = std::chrono::steady_clock;
  static Clock::time_point started, lastDrawn;
  Clock::time_point now = Clock::now();
  if (event == RZ_TRANSFER_OPEN) started = now;
  bool finished = m.totalBytes > 0 && m.bytesDone >= m.totalBytes;
  if (event == RZ_TRANSFER_UPDATE && !finished &&
      now - lastDrawn < std::chrono::milliseconds(100)) {
    return;
  }
  lastDrawn = now;
  double elapsed = std::chrono::duration<double>(now - started).count();
  char line[256];
  int n = std::snprintf(line, sizeof line, "\r%.40s  %lld/%lld bytes", m.status,
                        static_cast<long long>(m.bytesDone), static_cast<long long>(m.totalBytes));
  if (m.percent >= 0 && n > 0 && static_cast<size_t>(n) < sizeof line) {
    n += std::snprintf(line + n, sizeof line - static_cast<size_t>(n), "  %3d%%", m.percent);
  }
  if (elapsed > 0 && n > 0 && static_cast<size_t>(n) < sizeof line) {
    n += std::snprintf(line + n, sizeof line - static_cast<size_t>(n), "  %.1f MB/s",
                       static_cast<double>(m.bytesDone) / 1e6 / elapsed);
  }
  std::fprintf(stderr, "%s\x1b[K%s", line, event == RZ_TRANSFER_CLOSE ? "\n" : "");
  std::fflush(stderr);
}

}  // namespace razud::cli

/*
 * Builds a database in a folder with the host program, starts that program as a server and finds
 * out which port it got. The constructor does all of this in order: write the data, write the
 * configuration, start the process, then poll the log for the port. The log file is the link
 * between the steps, since both the port and the error texts are taken from it. A step that fails
 * throws CallError, so a constructed object has a port above 0.
 */
#include "sample_host.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "cli_error.h"

namespace razud::cli {

// Each line is indented by two spaces for use below an error message. A file that cannot be opened
// gives an empty string.
std::string tailOfFile(const std::string& path, size_t lines) {
  std::ifstream in(path);
  std::vector<std::string> all;
  std::string line;
  while (std::getline(in, line)) all.push_back(line);
  std::string out;
  // The comparison keeps the unsigned subtraction from wrapping when the file is shorter than
  // lines; with 8 lines and 5 wanted, i starts at 3.
  for (size_t i = all.size() > lines ? all.size() - lines : 0; i < all.size(); ++i) {
    out += "  " + all[i] + "\n";
  }
  return out;
}

namespace {

// The port from the host's "listening on ADDRESS:PORT" log line, or 0.
int listeningPort(const std::string& logFile) {
  std::ifstream in(logFile);
  std::string line;
  while (std::getline(in, line)) {
    size_t at = line.find("listening on ");
    if (at == std::string::npos) continue;
    size_t colon = line.find(':', at + 13);
    if (colon == std::string::npos) continue;
    int port = 0;
    for (size_t i = colon + 1; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i) {
      port = port * 10 + (line[i] - '0');
      if (port > 65535) return 0;
    }
    return port;
  }
  return 0;
}

// "NAME=PASSWORD" -> the [Users] line razud-host --hash-password prints for it.
std::string hashedUserLine(const std::string& host, const std::string& folder,
                           const std::string& pair) {
  // The first "=" splits the pair, so a password may contain more of them: "u=a=b" is user u with
  // password "a=b". Without "=" the whole text is the name and the password is empty.
  size_t eq = pair.find('=');
  std::string name = pair.substr(0, eq);
  std::string password = eq == std::string::npos ? std::string() : pair.substr(eq + 1);
  std::string input = folder + "/password-input";
  std::string output = folder + "/password-output";
  {
    // The inner block closes the stream, so the password is on disk before the program reads it.
    std::ofstream f(input);
    f << password << "\n";
  }
  // A leftover output file must not supply a line if this run writes none.
  std::remove(output.c_str());
  int rc = runProgramWithInput(host, {"--hash-password", name}, input, output, 60);
  // The file holds the plain password, so it goes as soon as the program has returned.
  std::remove(input.c_str());
  std::ifstream in(output);
  std::string line, found;
  while (std::getline(in, line)) {
    if (line.rfind(name + "=", 0) == 0) found = line;
  }
  std::remove(output.c_str());
  if (rc != 0 || found.empty()) throw CallError("razud-host --hash-password failed for " + name);
  return found;
}

}  // namespace

SampleHost::SampleHost(const std::string& folder, const SampleHostOptions& options)
    : folder_(folder), log_(folder + "/razud-host.log") {
  std::string host = options.hostBinary.empty() ? findHostBinary() : options.hostBinary;
  std::string data = folder + "/data";
  std::error_code ec;
  std::filesystem::create_directories(data, ec);
  int rc = 0;
  if (options.schema.empty()) {
    rc = runProgram(host, {"--sample", data, "--orders", std::to_string(options.orders)}, log_, 120);
  } else {
    std::string schemaFile = folder + "/database.schema";
    {
      std::ofstream f(schemaFile);
      f << options.schema;
    }
    rc = runProgram(host, {"--create", schemaFile, "--data", data}, log_, 120);
  }
  if (rc != 0) {
    throw CallError("cannot write the database with " + host + " (status " +
                    std::to_string(rc) + ")\n" + tailOfFile(log_, 5));
  }
  std::string config = folder + "/razud-host.ini";
  {
    std::ofstream ini(config);
    ini << "[Server]\nAddress=127.0.0.1\nPort=0\nDataDir=" << data << "\n";
    // These lines must come before [Users], or they would fall into that section.
    for (const std::string& l : options.configLines) ini << l << "\n";
    if (!options.users.empty()) {
      ini << "[Users]\n";
      for (const std::string& u : options.users) ini << hashedUserLine(host, folder, u) << "\n";
    }
  }
  if (!process_.start(host, {"--config", config, "--data", data, "--port", "0"}, log_)) {
    throw CallError("cannot start " + host);
  }
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    port_ = listeningPort(log_);
    // An exited host ends the wait at once instead of using up the 20 seconds.
    if (port_ > 0 || !process_.running()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (port_ <= 0) {
    // A constructor that throws does not run ~SampleHost, so the process is stopped here.
    process_.stop(2000);
    throw CallError("razud-host did not start listening\n" + tailOfFile(log_, 5));
  }
}

SampleHost::~SampleHost() { process_.stop(3000); }

int SampleHost::stop() { return process_.stop(5000); }

}  // namespace razud::cli

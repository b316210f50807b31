// A PostgreSQL server of the tests' own: a cluster made with initdb in a temporary folder,
// started with pg_ctl on a free loopback port (no Unix socket), stopped and removed when the
// test program ends. Under CTest one cluster serves the whole run: the "postgres" fixture
// starts it (tests/support/postgres_cluster.cpp) and names it in the file RAZUD_TEST_POSTGRES
// points to; each test program then takes fresh databases of it and drops them when it ends.
// PostgreSQL refuses to run as root, so under root (as CI runs) the server runs as the
// unprivileged user nobody. Tests skip with a clear message when the server programs (Debian's
// postgresql package) are missing or the build has no PostgreSQL store.
#pragma once

#if !defined(_WIN32)
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace razud::testing {

class PostgresServer {
 public:
  // The server of this test program: the run's shared cluster when there is one that answers,
  // else one of the program's own, started on first use; null (with whyNot()) when none can
  // run. Tests take fresh databases of it and leave the server running.
  static PostgresServer* shared() {
    static std::once_flag once;
    static std::unique_ptr<PostgresServer> server;
    std::call_once(once, [] {
      if (!enabled()) return;
      const char* location = std::getenv("RAZUD_TEST_POSTGRES");
      if (location && *location) {
        auto s = std::unique_ptr<PostgresServer>(new PostgresServer());
        if (s->attach(location)) {
          server = std::move(s);
          return;
        }
      }
      server = ownServer();
    });
    return server.get();
  }
  // A server of the program's own, never the run's shared one: for tests that stop it and start
  // it again. Null (with whyNot()) when none can run.
  static PostgresServer* own() {
    static std::once_flag once;
    static std::unique_ptr<PostgresServer> server;
    std::call_once(once, [] {
      if (enabled()) server = ownServer();
    });
    return server.get();
  }

  // The test run's cluster (the CTest fixture): started in a temporary folder, kept running when
  // this program ends, its folder and port written to locationFile. A cluster an earlier run
  // left there is stopped first. False, with the reason in *problem, when none can run.
  static bool startForRun(const std::string& locationFile, std::string* problem) {
    stopForRun(locationFile);
    auto s = std::unique_ptr<PostgresServer>(new PostgresServer());
    if (!s->start()) {
      *problem = s->problem_;
      return false;
    }
    std::ofstream out(locationFile, std::ios::trunc);
    out << s->dir_ << "\n" << s->port_ << "\n";
    out.close();
    if (!out) {
      *problem = "cannot write " + locationFile;
      return false;
    }
    s->keep_ = true;
    return true;
  }
  // Stops the run's cluster named in locationFile and removes it and the file.
  static void stopForRun(const std::string& locationFile) {
    auto s = std::unique_ptr<PostgresServer>(new PostgresServer());
    if (!s->readLocation(locationFile)) return;
    std::remove(locationFile.c_str());
    if (!s->useServerUser()) return;
    s->started_ = true;  // the destructor stops and removes it
  }
  static std::string& whyNot() {
    static std::string text;
    return text;
  }

  ~PostgresServer() {
    if (::getpid() != owner_) return;  // a forked child's copy: the server is its parent's
    if (attached_) dropDatabases();
    else if (!keep_) stop();
  }

  uint16_t port() const { return port_; }
  const std::string& binDir() const { return bin_; }
  // A libpq connection string for database (the superuser "razud", no password: trust on
  // loopback in this private cluster).
  std::string connInfo(const std::string& database) const {
    return "host=127.0.0.1 port=" + std::to_string(port_) + " user=razud dbname=" + database;
  }
  // A new empty database with a name of its own; its connection string.
  std::string freshDatabase(const std::string& tag) {
    std::string name = newName(tag);
    if (!psql("postgres", "CREATE DATABASE " + name)) return {};
    std::lock_guard<std::mutex> guard(mutex_);
    databases_.push_back(name);
    return connInfo(name);
  }
  // A new database that is a copy of the template named tag, which make fills once per cluster:
  // whichever program of the run needs it first runs make (given the template's connection
  // string and a folder of the cluster's for the files it writes beside the database) while
  // the others wait. The files of that folder are copied into the folder into. Its connection
  // string (empty on failure).
  std::string freshDatabaseFrom(const std::string& tag,
                                const std::function<bool(const std::string& connInfo,
                                                         const std::string& folder)>& make,
                                const std::string& into) {
    const std::string name = "tpl_" + lowerCase(tag);
    const std::string files = dir_ + "/" + name;
    {
      int fd = ::open((files + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
      if (fd < 0) return {};
      bool ok = ::flock(fd, LOCK_EX) == 0;
      const std::string done = files + ".done";
      if (ok && ::access(done.c_str(), F_OK) != 0) {
        std::error_code ec;
        std::filesystem::remove_all(files, ec);
        std::filesystem::create_directories(files, ec);
        psql("postgres", "DROP DATABASE IF EXISTS " + name + " WITH (FORCE)");
        ok = !ec && psql("postgres", "CREATE DATABASE " + name) && make(connInfo(name), files);
        // A template is copied only while nobody is connected to it: connections the maker
        // keeps (pooled in this program) are ended.
        ok = ok && psql("postgres",
                        "SELECT pg_terminate_backend(pid, 5000) FROM pg_stat_activity WHERE "
                        "datname = '" + name + "' AND pid <> pg_backend_pid()");
        if (ok) std::ofstream(done) << "made\n";
      }
      ::close(fd);
      if (!ok) return {};
    }
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(files, ec))
      if (e.is_regular_file())
        std::filesystem::copy_file(e.path(), into + "/" + e.path().filename().string(),
                                   std::filesystem::copy_options::overwrite_existing, ec);
    if (ec) return {};
    std::string fresh = newName(tag);
    if (!psql("postgres", "CREATE DATABASE " + fresh + " TEMPLATE " + name)) return {};
    std::lock_guard<std::mutex> guard(mutex_);
    databases_.push_back(fresh);
    return connInfo(fresh);
  }
  // Runs SQL through psql in database; true on success.
  bool psql(const std::string& database, const std::string& sql) const {
    return run({bin_ + "/psql", "-X", "-q", "-v", "ON_ERROR_STOP=1", "-d", connInfo(database),
                "-c", sql},
               false) == 0;
  }
  // Stops the server at once (as a crash would) and starts it again on the same port. Only a
  // server of the program's own (own()) may be stopped: the run's shared one serves others.
  bool restart() { return stopNow() && startAgain(); }
  bool stopNow() {
    return !attached_ &&
           run({bin_ + "/pg_ctl", "-D", data_, "-m", "immediate", "-w", "stop"}, true) == 0;
  }
  bool startAgain() { return !attached_ && startServer(); }

 private:
  PostgresServer() = default;

  static std::string lowerCase(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
  }
  // A database name no other program of the run uses.
  static std::string newName(const std::string& tag) {
    static std::atomic<int> serial{0};
    return lowerCase("t_" + tag + "_" + std::to_string(::getpid()) + "_" +
                     std::to_string(serial.fetch_add(1)));
  }

  static bool enabled() {
#if defined(RAZUD_NO_POSTGRES_TESTS)
    // Sanitizer builds run them on request only (RAZUD_POSTGRES_TESTS=1).
    if (!std::getenv("RAZUD_POSTGRES_TESTS")) {
      whyNot() = "the PostgreSQL tests run in the native build only (RAZUD_POSTGRES_TESTS=1 runs them)";
      return false;
    }
#endif
    return true;
  }
  static std::unique_ptr<PostgresServer> ownServer() {
    auto s = std::unique_ptr<PostgresServer>(new PostgresServer());
    if (s->start()) return s;
    whyNot() = s->problem_;
    return nullptr;
  }

  // Reads the folder and port of the run's cluster from locationFile.
  bool readLocation(const std::string& locationFile) {
    std::ifstream in(locationFile);
    std::string dir;
    unsigned port = 0;
    if (!(in >> dir >> port) || port == 0 || port > 65535 || dir.empty()) return false;
    bin_ = findBinDir();
    if (bin_.empty()) return false;
    dir_ = dir;
    data_ = dir_ + "/data";
    port_ = static_cast<uint16_t>(port);
    return true;
  }
  // The server runs as nobody when this program runs as root.
  bool useServerUser() {
    if (::geteuid() != 0) return true;
    passwd* pw = ::getpwnam("nobody");
    if (!pw) {
      problem_ = "running as root and there is no user nobody to run PostgreSQL as";
      return false;
    }
    uid_ = pw->pw_uid;
    gid_ = pw->pw_gid;
    return true;
  }
  // Uses the run's cluster named in locationFile if it answers.
  bool attach(const std::string& locationFile) {
    if (!readLocation(locationFile) || !useServerUser()) return false;
    const std::string port = std::to_string(port_);
    if (run({bin_ + "/pg_isready", "-q", "-h", "127.0.0.1", "-p", port}, false) != 0) return false;
    attached_ = true;
    return true;
  }
  // The databases this program made in the run's cluster go when it ends (connections still
  // open to them are ended).
  void dropDatabases() {
    std::vector<std::string> args = {bin_ + "/psql", "-X", "-q", "-d", connInfo("postgres")};
    std::lock_guard<std::mutex> guard(mutex_);
    if (databases_.empty()) return;
    for (const std::string& name : databases_) {
      args.push_back("-c");
      args.push_back("DROP DATABASE IF EXISTS " + name + " WITH (FORCE)");
    }
    run(args, false);
    databases_.clear();
  }

  bool start() {
    bin_ = findBinDir();
    if (bin_.empty()) {
      problem_ = "no PostgreSQL server programs (initdb, pg_ctl in /usr/lib/postgresql/*/bin; "
                 "install Debian's postgresql package)";
      return false;
    }
    char pattern[] = "/tmp/razud-pg-XXXXXX";
    if (!::mkdtemp(pattern)) {
      problem_ = "no temporary folder";
      return false;
    }
    dir_ = pattern;
    data_ = dir_ + "/data";
    if (!useServerUser()) return false;
    if (::geteuid() == 0) {
      if (::chown(dir_.c_str(), uid_, gid_) != 0) {
        problem_ = "cannot hand " + dir_ + " to nobody";
        return false;
      }
    }
    if (run({bin_ + "/initdb", "-D", data_, "-U", "razud", "-A", "trust", "-E", "UTF8",
             "--no-locale", "--no-sync"},
            true) != 0) {
      problem_ = "initdb failed (its output is in " + dir_ + "/run.log)";
      return false;
    }
    std::ofstream conf(data_ + "/postgresql.conf", std::ios::app);
    conf << "listen_addresses = '127.0.0.1'\nunix_socket_directories = ''\nfsync = off\n"
            "full_page_writes = off\nmax_connections = 500\n"
            "shared_buffers = 32MB\n";
    conf.close();
    if (!startServer()) return false;
    started_ = true;
    return true;
  }

  bool startServer() {
    for (int attempt = 0; attempt < 5; ++attempt) {
      if (port_ == 0 || attempt > 0) port_ = freePort();
      if (run({bin_ + "/pg_ctl", "-D", data_, "-l", dir_ + "/server.log", "-w", "-t", "30", "-o",
               "-p " + std::to_string(port_), "start"},
              true) == 0)
        return true;
    }
    problem_ = "pg_ctl start failed (see " + dir_ + "/server.log)";
    return false;
  }

  void stop() {
    if (started_) run({bin_ + "/pg_ctl", "-D", data_, "-m", "fast", "-w", "stop"}, true);
    started_ = false;
    if (!dir_.empty()) {
      std::error_code ec;
      std::filesystem::remove_all(dir_, ec);
    }
  }

  static std::string findBinDir() {
    std::vector<std::string> found;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator("/usr/lib/postgresql", ec)) {
      std::string bin = e.path().string() + "/bin";
      if (::access((bin + "/initdb").c_str(), X_OK) == 0 &&
          ::access((bin + "/pg_ctl").c_str(), X_OK) == 0)
        found.push_back(bin);
    }
    std::sort(found.begin(), found.end());
    return found.empty() ? std::string() : found.back();
  }

  static uint16_t freePort() {
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    uint16_t port = 0;
    if (s >= 0 && ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &n) == 0)
      port = ntohs(a.sin_port);
    if (s >= 0) ::close(s);
    return port;
  }

  // Runs a program (as the server's user when asServer and running as root) in the cluster's
  // folder, its output appended to run.log there; its exit status.
  int run(const std::vector<std::string>& args, bool asServer) const {
    pid_t pid = ::fork();
    if (pid == 0) {
      std::string log = dir_ + (asServer && uid_ != 0 ? "/run-server.log" : "/run.log");
      std::FILE* out = std::fopen(log.c_str(), "a");
      if (out) {
        ::dup2(::fileno(out), 1);
        ::dup2(::fileno(out), 2);
      }
      if (asServer && uid_ != 0) {
        if (::setgid(gid_) != 0 || ::setuid(uid_) != 0) ::_exit(126);
      }
      if (::chdir(dir_.c_str()) != 0) ::_exit(126);
      ::unsetenv("PGPASSWORD");
      std::vector<char*> argv;
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::string bin_, dir_, data_, problem_;
  uid_t uid_ = 0;
  gid_t gid_ = 0;
  uint16_t port_ = 0;
  bool started_ = false;
  bool keep_ = false;      // the run's cluster, left running for the tests
  bool attached_ = false;  // the run's cluster, used by this program
  pid_t owner_ = ::getpid();
  std::mutex mutex_;
  std::vector<std::string> databases_;  // made in the run's cluster by this program
};

}  // namespace razud::testing
#endif

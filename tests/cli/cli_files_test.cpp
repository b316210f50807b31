// razud copy and razud rm against a sample host: files both ways in binary and text mode, what a
// refusal says and leaves, and the operands a user can get wrong.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "cli_runner.h"

namespace razud::cli::test {
namespace {

// Binary mode and stream-buffer iterators keep line ends and blanks as they are; a file that
// cannot be opened reads as empty.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

void writeFile(const std::string& path, const std::string& text) {
  // The temporary stream closes at the end of the statement, so the file is complete before the
  // next command runs.
  std::ofstream(path, std::ios::binary) << text;
}

class CliFiles : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    SampleHostOptions options;
    options.orders = 10;
    host_ = new HostFixture(options);
  }
  static void TearDownTestSuite() {
    delete host_;
    host_ = nullptr;
  }
  std::string local(const std::string& name) const { return host_->folder() + "/" + name; }
  // Names after the colon are resolved in this folder, which lets a test look at the host's side
  // directly.
  std::string onHost(const std::string& name) const { return host_->folder() + "/data/files/" + name; }
  RunResult razud(std::vector<std::string> arguments) const {
    // The option goes in front of the command word; the vector is taken by value, so the caller's
    // list stays as it was.
    arguments.insert(arguments.begin(), {"--host", host_->endpoint()});
    return runRazud(arguments);
  }
  static HostFixture* host_;
};
HostFixture* CliFiles::host_ = nullptr;

TEST_F(CliFiles, CopiesBothWaysInBinaryAndTextMode) {
  std::string bytes;
  // 31 is odd, so 256 bytes in a row hold each byte value once, zero, CR and LF among them; binary
  // mode must leave them alone.
  for (int i = 0; i < 100000; ++i) bytes.push_back(static_cast<char>(i * 31));
  writeFile(local("data.bin"), bytes);
  RunResult r = razud({"copy", local("data.bin"), ":data.bin"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "sent " + local("data.bin") + " to " + host_->endpoint() + ":data.bin\n");
  EXPECT_EQ(r.err, "");  // no terminal, no progress line
  // Here the host operand carries the endpoint; above it was just a colon and a name.
  r = razud({"copy", host_->endpoint() + ":data.bin", local("back.bin")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(readFile(local("back.bin")) == bytes);
  EXPECT_TRUE(readFile(onHost("data.bin")) == bytes);

  writeFile(local("notes.txt"), "one\r\ntwo\rthree\r\n");
  r = razud({"copy", "--text", local("notes.txt"), ":notes.txt"});
  ASSERT_EQ(r.status, 0) << r.err;
  // Text mode turns CR LF into LF on the way to the host and LF into CR LF on the way back; the
  // lone CR after "two" is no line end and stays.
  EXPECT_EQ(readFile(onHost("notes.txt")), "one\ntwo\rthree\n");
  writeFile(onHost("unix.txt"), "a\nb\n");
  r = razud({"copy", "--text", ":unix.txt", local("dos.txt")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(readFile(local("dos.txt")), "a\r\nb\r\n");
}

TEST_F(CliFiles, ARefusedCopyKeepsTheLocalFileAndSaysWhy) {
  writeFile(local("keep.txt"), "keep me");
  // The target already exists, so emptying it before the host has agreed would lose its contents.
  RunResult r = razud({"copy", ":no-such-file", local("keep.txt")});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("No such file or directory (error 2)"), std::string::npos) << r.err;
  EXPECT_EQ(readFile(local("keep.txt")), "keep me");
  // The name climbs out of the host's file folder, which is refused with error 13.
  r = razud({"copy", local("keep.txt"), ":../outside.txt"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Permission denied (error 13)"), std::string::npos) << r.err;
  r = razud({"copy", local("absent.txt"), ":x.txt"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("cannot open local file"), std::string::npos) << r.err;
}

TEST_F(CliFiles, RemovesAHostFile) {
  writeFile(onHost("old.txt"), "old");
  RunResult r = razud({"rm", ":old.txt"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "removed old.txt\n");
  EXPECT_FALSE(std::filesystem::exists(onHost("old.txt")));
  // The file is gone now, so the same command fails.
  r = razud({"rm", ":old.txt"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("remove old.txt"), std::string::npos) << r.err;
}

// In turn: two local files, two host files, an empty host name, a blank in the host name, one
// operand, none. Such mistakes end with 2, a failed transfer with 1.
TEST_F(CliFiles, OperandsMustNameOneLocalAndOneHostFile) {
  for (std::vector<std::string> args : std::vector<std::vector<std::string>>{
           {"copy", "a.txt", "b.txt"},
           {"copy", ":a.txt", ":b.txt"},
           {"copy", "a.txt", ":"},
           {"copy", "a.txt", ":two words"},
           {"copy", "a.txt"},
           {"rm"},
       }) {
    RunResult r = razud(args);
    EXPECT_EQ(r.status, 2) << args[1];
  }
  RunResult help = runRazud({"copy", "--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("there is no \"razud ls\""), std::string::npos);
}

}  // namespace
}  // namespace razud::cli::test

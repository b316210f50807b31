// Module information: the kernel's own strings from its version block, other modules by their
// files, and the bounds on every result.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <fstream>
#include <string>

#include "core/shared_area.h"
#include "diagnostics/version_info.h"
#include "platform/filesystem.h"
#include "razud32/diagnostics.h"
#include "tests/support/scratch.h"

namespace razud::testing {
namespace {

// Checks what GetModuleInfo reports for the kernel itself, for a file named by a hint, for a
// loaded system library and for a module that cannot be found. Each test holds one set of result
// buffers and has them prefilled with a marker byte before the call, so bytes that were written
// can be told from bytes left alone. The kernel's expected strings come from kernelVersion(), not
// from literals, except for the description. The last test goes below that interface and feeds cut
// and overlong blocks straight to the block reader.
struct Results {
  char fileVersion[256], fileDescription[256], productVersion[256], productDescription[256],
      copyright[256], fileName[256];
};

// The returned structure points into r, so r must outlive every use of it. One capacity is applied
// to all the results.
RzModuleInfo request(const char* name, const char* hint, Results* r, uint32_t capacity = 256) {
  // Leaves no terminator in any buffer, so a result that was never written cannot pass for an
  // empty string.
  std::memset(r, 'x', sizeof *r);
  RzModuleInfo info{};
  info.moduleName = name;
  info.fileNameHint = hint;
  for (uint32_t& c : info.capacities) c = capacity;
  info.fileVersion = r->fileVersion;
  info.fileDescription = r->fileDescription;
  info.productVersion = r->productVersion;
  info.productDescription = r->productDescription;
  info.legalCopyright = r->copyright;
  info.fileName = r->fileName;
  // Neither 0 nor 1, so a later check of either value proves that the call set the member.
  info.loaded = 7;
  return info;
}

TEST(GetModuleInfo, TheKernelIsLoadedAndCarriesItsVersionBlock) {
  Results r;
  RzModuleInfo info = request("razud32", nullptr, &r);
  ASSERT_EQ(GetModuleInfo(&info), 0u);
  EXPECT_EQ(info.loaded, 1);
  const diagnostics::VersionStrings& v = diagnostics::kernelVersion();
  EXPECT_FALSE(v.productVersion.empty());
  EXPECT_EQ(r.fileVersion, v.fileVersion);
  EXPECT_EQ(r.productVersion, v.productVersion);
  EXPECT_STREQ(r.fileDescription, "RAZUD32 client kernel");
  EXPECT_EQ(r.copyright, v.legalCopyright);
  // The kernel is linked into this test program: its path is the program's.
#if defined(_WIN32)
  const char* program = "razud_diagnostics_tests.exe";
#else
  const char* program = "razud_diagnostics_tests";
#endif
  EXPECT_EQ(std::string(r.fileName), platform::joinPath(platform::executableDirectory(), program));
}

TEST(GetModuleInfo, TheKernelsStringsAreCollectedAtLoad) {
  // No GetModuleInfo call comes first in this test: the strings must already be in the shared
  // area.
  const auto& s = core::sharedArea().moduleStrings;
  auto text = [&](core::ModuleString m) { return std::string(s[static_cast<size_t>(m)].data()); };
  EXPECT_EQ(text(core::ModuleString::kProductVersion), diagnostics::kernelVersion().productVersion);
  EXPECT_EQ(text(core::ModuleString::kCopyright), diagnostics::kernelVersion().legalCopyright);
  EXPECT_EQ(text(core::ModuleString::kFileDescription), "RAZUD32 client kernel");
  EXPECT_FALSE(text(core::ModuleString::kFullPath).empty());
}

TEST(GetModuleInfo, ResultsAreCutToTheirCapacities) {
  Results r;
  // The name is in capitals here and in small letters above; both find the kernel. Capacity 4
  // leaves room for three characters and the terminator.
  RzModuleInfo info = request("RAZUD32", nullptr, &r, 4);
  ASSERT_EQ(GetModuleInfo(&info), 0u);
  EXPECT_EQ(std::strlen(r.fileDescription), 3u);
  EXPECT_EQ(std::string(r.fileDescription), "RAZ");
  // Index 4 is the first byte past the capacity and must keep its marker.
  EXPECT_EQ(r.fileDescription[4], 'x');
  info = request("RAZUD32", nullptr, &r, 0);
  // A null pointer is accepted for a result whose capacity is 0.
  info.fileVersion = nullptr;
  ASSERT_EQ(GetModuleInfo(&info), 0u);
  EXPECT_EQ(r.fileDescription[0], 'x');  // capacity 0: not wanted
}

TEST(GetModuleInfo, AModuleFileIsReadThroughItsHint) {
  Results r;
  // The shared library carries the same version block as the kernel objects.
  RzModuleInfo info = request("NOTLOADED", RAZUD_LIBRARY, &r);
  ASSERT_EQ(GetModuleInfo(&info), 0u);
  // The strings were read from the file on disk, which does not make the module count as loaded.
  EXPECT_EQ(info.loaded, 0);
  EXPECT_STREQ(r.fileName, RAZUD_LIBRARY);
  EXPECT_EQ(r.productVersion, diagnostics::kernelVersion().productVersion);
  EXPECT_STREQ(r.fileDescription, "RAZUD32 client kernel");
}

TEST(GetModuleInfo, FilesWithoutAVersionBlockAndMissingModulesStayEmpty) {
  ScratchDir dir;
  // Long enough to search through, but without the marker: the path is still reported and the
  // version strings are empty.
  std::string plain = dir.write("PLAIN.DLL", std::string(5000, 'p'));
  Results r;
  RzModuleInfo info = request("PLAIN", plain.c_str(), &r);
  ASSERT_EQ(GetModuleInfo(&info), 0u);
  EXPECT_STREQ(r.fileName, plain.c_str());
  EXPECT_STREQ(r.fileVersion, "");
  EXPECT_STREQ(r.copyright, "");

  info = request("NOSUCHMODULE", nullptr, &r);
  // A module that cannot be found is no error. The code is 0, and the caller has to look at the
  // loaded flag and the empty file name.
  ASSERT_EQ(GetModuleInfo(&info), 0u);
  EXPECT_EQ(info.loaded, 0);
  EXPECT_STREQ(r.fileName, "");
  EXPECT_STREQ(r.productVersion, "");
  EXPECT_EQ(GetModuleInfo(nullptr), 0u);
}

TEST(GetModuleInfo, ALoadedSharedObjectIsFoundByItsModuleName) {
  Results r;
#if defined(_WIN32)
  RzModuleInfo info = request("KERNEL32", nullptr, &r);
  const char* part = "kernel32";
#else
  RzModuleInfo info = request("C", nullptr, &r);  // libc.so.6
  const char* part = "libc";
#endif
  ASSERT_EQ(GetModuleInfo(&info), 0u);
  EXPECT_EQ(info.loaded, 1);
  std::string file = r.fileName;
  // The cast matters because tolower is undefined for negative values, which a plain char can hold
  // for bytes above 127.
  for (char& c : file) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  EXPECT_NE(file.find(part), std::string::npos);
#if !defined(_WIN32)
  EXPECT_STREQ(r.fileVersion, "");  // (the system's own modules carry version resources)
#endif
}

TEST(VersionBlock, MalformedBlocksAreNotRead) {
  // A block is found by its marker; one that is cut off or overlong is no block.
  std::string library;
  ASSERT_TRUE(platform::readWholeFile(RAZUD_LIBRARY, &library));
  size_t at = library.find("RAZUD-VERSION-BLOCK");
  ASSERT_NE(at, std::string::npos);
  // Starts one byte ahead of the marker text, and 400 bytes are enough for the whole block, as the
  // first check below confirms.
  std::string block = library.substr(at - 1, 400);
  diagnostics::VersionStrings v;
  EXPECT_TRUE(diagnostics::findVersionBlock(block, &v));
  EXPECT_FALSE(diagnostics::findVersionBlock(block.substr(0, 40), &v));
  // "FileVersion" has 11 characters, so adding 12 keeps the one byte that follows it. The value
  // then runs for 300 characters with no terminator.
  std::string overlong = block.substr(0, block.find("FileVersion") + 12) + std::string(300, 'v');
  EXPECT_FALSE(diagnostics::findVersionBlock(overlong, &v));
  EXPECT_FALSE(diagnostics::findVersionBlock("", &v));
}

}  // namespace
}  // namespace razud::testing

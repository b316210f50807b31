// The loader's notifications to the Windows DLL: once the process is ending, the kernel's
// clean-up unloads no library (that would run inside the loader's lock); before that, a library
// the kernel loaded is unloaded when the kernel frees it. A program of its own, as the end of
// the process stays announced.
#include <gtest/gtest.h>

#include "platform/dynamic_library.h"
#include "platform/testing/test_system.h"

namespace razud::platform {
namespace {

// A system library that nothing else in the test program loads.
constexpr const char* kLibrary = "msimg32.dll";

TEST(LoaderNotifications, AtTheEndOfTheProcessNoLibraryIsUnloaded) {
  ASSERT_FALSE(razud::testing::libraryLoaded(kLibrary));
  LibraryHandle h = loadLibrary(kLibrary);
  ASSERT_NE(h, nullptr) << lastLibraryError();
  freeLibrary(h);
  EXPECT_FALSE(razud::testing::libraryLoaded(kLibrary));

  razud::testing::announceProcessEnd();
  h = loadLibrary(kLibrary);
  ASSERT_NE(h, nullptr) << lastLibraryError();
  freeLibrary(h);
  EXPECT_TRUE(razud::testing::libraryLoaded(kLibrary));
}

}  // namespace
}  // namespace razud::platform

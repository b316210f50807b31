// Temporary folders and settings files for tests.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "core/lifecycle.h"
#include "platform/filesystem.h"

namespace razud::testing {

// A fresh folder in the system's temporary folder, removed with everything in it when the
// object goes.
class ScratchDir {
 public:
  ScratchDir() {
    static std::atomic<unsigned> serial{0};
    std::filesystem::path base = std::filesystem::temp_directory_path();
    auto stamp = static_cast<unsigned long long>(
        std::chrono::steady_clock::now().time_since_epoch().count());
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::filesystem::path p = base / ("razud_test_" + std::to_string(stamp) + "_" +
                                        std::to_string(serial.fetch_add(1)));
      std::error_code ec;
      if (std::filesystem::create_directory(p, ec)) {
        path_ = p.string();
        return;
      }
    }
    throw std::runtime_error("no scratch folder");
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return platform::joinPath(path_, name); }
  std::string write(const std::string& name, const std::string& contents) const {
    std::string p = file(name);
    std::ofstream(p, std::ios::binary) << contents;
    return p;
  }

 private:
  std::string path_;
};

// Runs the kernel initialisation against a settings file with the given contents for the
// lifetime of the object, then against the default settings file again.
class KernelSettings {
 public:
  explicit KernelSettings(const std::string& contents) {
    path_ = dir_.write("RAZUD32.INI", contents);
    core::reinitialise(path_);
  }
  ~KernelSettings() { core::reinitialise(RAZUD_BINARY_DIR "/bin/RAZUD32.INI"); }
  const std::string& path() const { return path_; }
  const ScratchDir& dir() const { return dir_; }

 private:
  ScratchDir dir_;
  std::string path_;
};

}  // namespace razud::testing

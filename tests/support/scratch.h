// Temporary folders and settings files for tests.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "core/lifecycle.h"

namespace razud::testing {

// A fresh folder under /tmp, removed with everything in it when the object goes.
class ScratchDir {
 public:
  ScratchDir() {
    char tmpl[] = "/tmp/razud_test_XXXXXX";
    if (::mkdtemp(tmpl) == nullptr) throw std::runtime_error("mkdtemp");
    path_ = tmpl;
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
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

// A private temporary folder for the demo, the query command and the tests.
#pragma once

#include <string>

namespace razud::cli {

// A fresh folder under the system's temporary directory, removed with its contents on
// destruction unless keep() was called. Throws CallError when it cannot be made.
class TempFolder {
 public:
  explicit TempFolder(const std::string& prefix);
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::string& path() const { return path_; }
  void keep() { keep_ = true; }

 private:
  std::string path_;
  bool keep_ = false;
};

}  // namespace razud::cli

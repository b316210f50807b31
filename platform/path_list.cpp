/*
 * Cuts a separator-delimited list into its parts in order, dropping empty ones, so "a::b:" split
 * at ':' gives "a" and "b".
 */
#include "platform/filesystem.h"

namespace razud::platform {

std::vector<std::string> splitPathList(const std::string& list, char separator) {
  std::vector<std::string> dirs;
  size_t start = 0;
  while (start <= list.size()) {
    size_t end = list.find(separator, start);
    if (end == std::string::npos) end = list.size();
    std::string dir = list.substr(start, end - start);
    if (!dir.empty()) dirs.push_back(dir);
    start = end + 1;
  }
  return dirs;
}

}  // namespace razud::platform

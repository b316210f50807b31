// A virtual display for the windowed provider's tests: Xvfb started on a free display number,
// and a user at it, who finds windows by their names, clicks and types through the XTest
// extension, reads pixels and keeps screenshots (PNG, written here without any library).
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace razud::testing {

// Runs a private X server as a child process and acts as its user, so tests of windowed code need
// no real screen. Construction forks the server, connects to it and sets DISPLAY, so build the
// object before the code under test opens its own connection, and check ok() before any other
// call. Windows are then found by title, driven with fake pointer and key events, and judged by
// their pixels. Input goes through the server to another client, so results arrive later: calls
// either pause in settle() or poll until a deadline.
inline std::string findProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  size_t start = 0;
  // The <= lets a trailing colon give one last, empty entry; substr at exactly size() is valid.
  while (start <= dirs.size()) {
    size_t colon = dirs.find(':', start);
    std::string dir = dirs.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
    std::string candidate = dir + "/" + name;
    // Empty PATH entries are skipped, not read as the current directory.
    if (!dir.empty() && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  return "";
}

// Xvfb on the first free display number from 90 on, for the lifetime of the object; DISPLAY
// names it meanwhile.
class VirtualDisplay {
 public:
  VirtualDisplay() {
    std::string xvfb = findProgram("Xvfb");
    if (xvfb.empty()) {
      why_ = "Xvfb is not installed";
      return;
    }
    // The process id spreads test processes that run together over different starting numbers: pid
    // 1234 gives 90 + 34 = 124.
    for (int n = 90 + static_cast<int>(::getpid() % 50); n < 400; ++n) {
      std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
      std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
      struct stat st {};
      // Either file marks the number as taken, even one left behind by a server that has died.
      if (::stat(socket.c_str(), &st) == 0 || ::stat(lock.c_str(), &st) == 0) continue;
      name_ = ":" + std::to_string(n);
      pid_ = ::fork();
      if (pid_ == 0) {
        // Keeps the server's own messages out of the test's output.
        int null = ::open("/dev/null", O_WRONLY);
        if (null >= 0) {
          ::dup2(null, 1);
          ::dup2(null, 2);
        }
        ::execl(xvfb.c_str(), "Xvfb", name_.c_str(), "-screen", "0", "1024x768x24", "-nolisten",
                "tcp", "-noreset", static_cast<char*>(nullptr));
        ::_exit(127);
      }
      auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (std::chrono::steady_clock::now() < deadline) {
        // The socket appears before the server is sure to accept, so a failed open is simply tried
        // again until the deadline.
        if (::stat(socket.c_str(), &st) == 0) {
          display_ = XOpenDisplay(name_.c_str());
          if (display_ != nullptr) break;
        }
        int status = 0;
        // The child has exited and is now reaped. Forgetting its pid keeps stop() from signalling
        // a number the system may have given to another process.
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
          pid_ = -1;
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      if (display_ != nullptr) {
        ::setenv("DISPLAY", name_.c_str(), 1);
        int event, error, major, minor;
        // The connection stays open here, but the reason set in why_ makes ok() false.
        if (!XTestQueryExtension(display_, &event, &error, &major, &minor)) why_ = "no XTest extension";
        return;
      }
      // Clears this attempt's child and connection before the next number is tried.
      stop();
    }
    why_ = "Xvfb did not start";
  }
  ~VirtualDisplay() { stop(); }
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;

  bool ok() const { return display_ != nullptr && why_.empty(); }
  const std::string& why() const { return why_; }
  Display* display() const { return display_; }

  // The first window (at any depth) that is mapped and named name, within the time; 0 if none.
  Window find(const std::string& name, int milliseconds = 5000) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;) {
      // Searching before looking at the clock means even a time of 0 gets one full search.
      Window w = search(DefaultRootWindow(display_), name);
      if (w != 0 || std::chrono::steady_clock::now() > deadline) return w;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  // Waits until no mapped window has that name.
  bool gone(const std::string& name, int milliseconds = 5000) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (search(DefaultRootWindow(display_), name) != 0) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }

  void click(Window w, int x, int y) {
    // The fake button events carry no position; they land wherever the pointer is, so it has to
    // move first.
    moveTo(w, x, y);
    XTestFakeButtonEvent(display_, 1, True, 0);
    XTestFakeButtonEvent(display_, 1, False, 0);
    settle();
  }
  void moveTo(Window w, int x, int y) {
    int rx = 0, ry = 0;
    Window child;
    // XTest wants screen coordinates, while callers give them relative to the window.
    XTranslateCoordinates(display_, w, DefaultRootWindow(display_), x, y, &rx, &ry, &child);
    XTestFakeMotionEvent(display_, DefaultScreen(display_), rx, ry, 0);
    XSync(display_, False);
  }
  // Types text into the window under the pointer (the keyboard follows the pointer).
  void type(const std::string& text) {
    for (char c : text) {
      // Printable ASCII characters have keysyms equal to their codes ('A' is 0x41), so the cast
      // serves for letters and digits.
      KeySym sym = c == ' ' ? XK_space : c == '.' ? XK_period : c == '/' ? XK_slash
                 : c == '-' ? XK_minus : c == '_' ? XK_underscore : static_cast<KeySym>(c);
      press(sym);
    }
    settle();
  }
  void press(KeySym sym) {
    KeyCode code = XKeysymToKeycode(display_, sym);
    // A keysym that no key produces is dropped silently, so typed text can arrive shorter than
    // given.
    if (code == 0) return;
    // 'a' and 'A' share one keycode; only a held Shift tells them apart. It is released again
    // below, or it would alter every later key.
    bool shift = XkbKeycodeToKeysymIfShifted(code, sym);
    KeyCode shiftCode = XKeysymToKeycode(display_, XK_Shift_L);
    if (shift) XTestFakeKeyEvent(display_, shiftCode, True, 0);
    XTestFakeKeyEvent(display_, code, True, 0);
    XTestFakeKeyEvent(display_, code, False, 0);
    if (shift) XTestFakeKeyEvent(display_, shiftCode, False, 0);
    XSync(display_, False);
  }
  void key(KeySym sym) {
    press(sym);
    settle();
  }

  // The colour at (x, y) of the window as 0xRRGGBB.
  uint32_t pixel(Window w, int x, int y) {
    XImage* image = XGetImage(display_, w, x, y, 1, 1, AllPlanes, ZPixmap);
    // Real colours leave the top byte zero, so this value matches none of them and waitPixel()
    // keeps polling.
    if (image == nullptr) return 0xFFFFFFFF;
    uint32_t rgb = rgbOf(image, XGetPixel(image, 0, 0));
    XDestroyImage(image);
    return rgb;
  }
  // Waits until the pixel has that colour.
  bool waitPixel(Window w, int x, int y, uint32_t rgb, int milliseconds = 5000) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (pixel(w, x, y) != rgb) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  }

  // Saves the window as a PNG file in the build tree's test artefacts; returns the path.
  std::string screenshot(Window w, const std::string& name) {
    settle();
    XWindowAttributes a{};
    XGetWindowAttributes(display_, w, &a);
    XImage* image = XGetImage(display_, w, 0, 0, static_cast<unsigned>(a.width),
                              static_cast<unsigned>(a.height), AllPlanes, ZPixmap);
    std::string dir = std::string(RAZUD_BINARY_DIR) + "/test-artefacts/x11";
    std::filesystem::create_directories(dir);
    std::string path = dir + "/" + name + ".png";
    // The path is returned even though no file was written.
    if (image == nullptr) return path;
    std::vector<uint8_t> rgb;
    for (int y = 0; y < a.height; ++y) {
      for (int x = 0; x < a.width; ++x) {
        uint32_t p = rgbOf(image, XGetPixel(image, x, y));
        rgb.push_back(static_cast<uint8_t>(p >> 16));
        rgb.push_back(static_cast<uint8_t>(p >> 8));
        rgb.push_back(static_cast<uint8_t>(p));
      }
    }
    XDestroyImage(image);
    writePng(path, a.width, a.height, rgb);
    return path;
  }

  // Lets the provider's thread take the input and redraw.
  void settle() {
    // XSync only proves that the server has handled the requests; the pause gives the client time
    // to react, without any guarantee that it has finished.
    XSync(display_, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
  }

 private:
  bool XkbKeycodeToKeysymIfShifted(KeyCode code, KeySym sym) {
    int per = 0;
    KeySym* syms = XGetKeyboardMapping(display_, code, 1, &per);
    // Entry 0 is the plain key and entry 1 the shifted one. A keysym found in both needs no Shift.
    bool shifted = per > 1 && syms[0] != sym && syms[1] == sym;
    XFree(syms);
    return shifted;
  }

  // Scales each channel to 8 bits whatever the visual's layout. With mask 0xF800 the shift is 11
  // and the maximum 31, so a value of 16 becomes 16 * 255 / 31 = 131.
  static uint32_t rgbOf(XImage* image, unsigned long p) {
    auto channel = [&](unsigned long mask) {
      // An empty mask would otherwise never end the shift loop, and would divide by zero.
      if (mask == 0) return 0u;
      int shift = 0;
      while (((mask >> shift) & 1) == 0) ++shift;
      unsigned long v = (p & mask) >> shift;
      unsigned long max = mask >> shift;
      return static_cast<unsigned>(v * 255 / max);
    };
    return (channel(image->red_mask) << 16) | (channel(image->green_mask) << 8) | channel(image->blue_mask);
  }

  // Depth first, a window before its children. One with the right name that is not viewable is
  // passed over, but its children are still searched.
  Window search(Window w, const std::string& name) {
    char* title = nullptr;
    if (XFetchName(display_, w, &title) && title != nullptr) {
      bool match = name == title;
      XFree(title);
      XWindowAttributes a{};
      if (match && XGetWindowAttributes(display_, w, &a) && a.map_state == IsViewable) return w;
    }
    Window root, parent, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display_, w, &root, &parent, &children, &count)) return 0;
    Window found = 0;
    for (unsigned i = 0; i < count && found == 0; ++i) found = search(children[i], name);
    if (children != nullptr) XFree(children);
    return found;
  }

  // Returns the running value without the final inversion, which chunk() applies.
  static uint32_t crc(const uint8_t* data, size_t n, uint32_t c = 0xFFFFFFFFu) {
    for (size_t i = 0; i < n; ++i) {
      c ^= data[i];
      for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return c;
  }
  // Most significant byte first, as PNG requires: 1024 is written 00 00 04 00.
  static void put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<uint8_t>(v >> s));
  }
  // The length counts the data alone, while the checksum covers the four type letters as well.
  static void chunk(std::vector<uint8_t>& png, const char* type, const std::vector<uint8_t>& data) {
    put32(png, static_cast<uint32_t>(data.size()));
    std::vector<uint8_t> body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    png.insert(png.end(), body.begin(), body.end());
    put32(png, crc(body.data(), body.size()) ^ 0xFFFFFFFFu);
  }
  // A PNG of 8-bit RGB rows, its image data a zlib stream of stored blocks.
  static void writePng(const std::string& path, int width, int height, const std::vector<uint8_t>& rgb) {
    std::vector<uint8_t> raw;
    for (int y = 0; y < height; ++y) {
      // Each row starts with its filter type, 0 for none, so a row takes 1 + 3 * width bytes.
      raw.push_back(0);
      raw.insert(raw.end(), rgb.begin() + static_cast<long>(y) * width * 3,
                 rgb.begin() + static_cast<long>(y + 1) * width * 3);
    }
    std::vector<uint8_t> z{0x78, 0x01};
    // A stored block holds at most 65535 bytes: 100000 bytes become blocks of 65535 and 34465, the
    // second flagged as last. Empty input still enters once, because the stream needs a final
    // block.
    for (size_t at = 0; at < raw.size() || raw.empty();) {
      size_t n = std::min<size_t>(65535, raw.size() - at);
      bool last = at + n >= raw.size();
      z.push_back(last ? 1 : 0);
      // Length and then its complement, low byte first, unlike the PNG fields: 34465 (0x86A1)
      // gives A1 86 5E 79.
      z.push_back(static_cast<uint8_t>(n));
      z.push_back(static_cast<uint8_t>(n >> 8));
      z.push_back(static_cast<uint8_t>(~n));
      z.push_back(static_cast<uint8_t>(~n >> 8));
      z.insert(z.end(), raw.begin() + static_cast<long>(at), raw.begin() + static_cast<long>(at + n));
      at += n;
      if (last) break;
    }
    // The Adler-32 checksum that ends a zlib stream, taken over the unpacked bytes and not the
    // block headers.
    uint32_t a = 1, b = 0;
    for (uint8_t v : raw) {
      a = (a + v) % 65521;
      b = (b + a) % 65521;
    }
    put32(z, (b << 16) | a);
    std::vector<uint8_t> png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> header;
    put32(header, static_cast<uint32_t>(width));
    put32(header, static_cast<uint32_t>(height));
    // 8 bits per channel, colour type 2 (RGB), then the standard compression and filter methods
    // and no interlacing.
    header.insert(header.end(), {8, 2, 0, 0, 0});
    chunk(png, "IHDR", header);
    chunk(png, "IDAT", z);
    chunk(png, "IEND", {});
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(png.data()),
                                                static_cast<std::streamsize>(png.size()));
  }

  // Closes the connection while the server still lives, since Xlib treats a lost server as fatal.
  // Can be called repeatedly, as both fields are reset.
  void stop() {
    if (display_ != nullptr) XCloseDisplay(display_);
    display_ = nullptr;
    // The guard matters: kill() with -1 would signal every process this user may reach.
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
  }

  std::string name_;
  std::string why_;
  pid_t pid_ = -1;
  Display* display_ = nullptr;
};

}  // namespace razud::testing

// The windowed provider on Linux: every form (platform/forms.h) drawn with plain Xlib. A form
// is drawn into a pixmap that becomes its window's background, so that the X server repaints
// an uncovered window by itself and a monitor needs no attention between updates. Dialogs run
// modally on the caller's thread; events of another thread's windows met on the way are
// queued for their owner. Message boxes and the save-as chooser are forms of this file.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <poll.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/forms.h"
#include "platform/user_interface.h"
#include "platform/x11/x11_entry.h"

namespace razud::platform {
namespace {

// Colours of the forms.
struct Palette {
  // Pixel values for the display's default colormap, filled in by X11Interface::open.
  unsigned long face, light, shadow, dark, text, white, selection, gauge, sendLit, receiveLit,
      lampOff, tabOff;
};

// Ignores protocol errors (a window that went away, a foreign window handle): a failed
// request must not end the program.
int ignoreErrors(Display*, XErrorEvent*) { return 0; }

// Gives the label as drawn: "&Yes" becomes "Yes". A doubled ampersand disappears as well.
std::string withoutAmpersand(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c != '&') out += c;
  }
  return out;
}

// Returns the letter after the first ampersand in lower case, so "&Cancel" gives 'c'. Without an
// ampersand, or with one at the very end, the result is 0.
char mnemonicOf(const std::string& text) {
  size_t amp = text.find('&');
  if (amp == std::string::npos || amp + 1 >= text.size()) return 0;
  char c = text[amp + 1];
  return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
}

// Splits at tabs and returns at least one field, so a caller may read the first without a test.
// "A\tB" gives A and B, and so does "\tA\tB"; "\tA" keeps its empty first field because it has
// only two.
std::vector<std::string> splitTabs(const std::string& row) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (;;) {
    size_t tab = row.find('\t', start);
    fields.push_back(row.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) break;
    start = tab + 1;
  }
  // Rows of two columns written "\tA\tB" start with an empty field.
  if (fields.size() > 2 && fields[0].empty()) fields.erase(fields.begin());
  return fields;
}

// A message box as a form: its text, one line per label, and its buttons.
class MessageForm final : public Form {
 public:
  // Breaks the text at line feeds; a trailing one adds an empty line. The width is guessed at 7
  // pixels a character plus margins, since no font is at hand here: 40 characters give 40 * 7 + 40
  // = 320, short texts get 260.
  MessageForm(std::string text, std::string caption, uint32_t style)
      : caption_(std::move(caption)), style_(style) {
    size_t start = 0;
    for (;;) {
      size_t nl = text.find('\n', start);
      lines_.push_back(text.substr(start, nl == std::string::npos ? std::string::npos : nl - start));
      if (nl == std::string::npos) break;
      start = nl + 1;
    }
    size_t longest = 0;
    for (const std::string& l : lines_) longest = std::max(longest, l.size());
    width_ = std::max(260, static_cast<int>(longest) * 7 + 40);
  }
  FormKind kind() const override { return static_cast<FormKind>(100); }
  std::string caption() const override { return caption_; }
  int width() const override { return width_; }
  // 70 is made up of 16 above the text, 14 between text and buttons, 28 for the buttons and 12
  // below. Two lines give 106. A change to the layout in controls() must be matched here.
  int height() const override { return 70 + static_cast<int>(lines_.size()) * 18; }
  std::vector<FormControl> controls() const override {
    std::vector<FormControl> out;
    int y = 16;
    for (const std::string& l : lines_) {
      FormControl c;
      c.kind = ControlKind::kLabel;
      c.text = l;
      c.x = 20;
      c.y = y;
      c.width = width_ - 40;
      c.height = 18;
      out.push_back(c);
      y += 18;
    }
    // Uses y as the label loop left it, so the buttons sit below the last line. The two flags are
    // what X11Interface::handle looks for on Return and Escape.
    auto button = [&](uint16_t id, const char* text, int x, bool def, bool cancel) {
      FormControl b;
      b.id = id;
      b.kind = ControlKind::kButton;
      b.text = text;
      b.x = x;
      b.y = y + 14;
      b.width = 80;
      b.height = 28;
      b.isDefault = def;
      b.isCancel = cancel;
      out.push_back(b);
    };
    uint32_t type = style_ & kMbTypeMask;
    // Two buttons of 80 pixels stand 8 pixels either side of the middle; a single one is centred
    // on it.
    int mid = width_ / 2;
    if (type == kMbYesNo) {
      button(kIdYes, "&Yes", mid - 88, true, false);
      button(kIdNo, "&No", mid + 8, false, true);
    } else if (type == kMbOkCancel) {
      button(kIdOk, "OK", mid - 88, true, false);
      button(kIdCancel, "&Cancel", mid + 8, false, true);
    } else {
      // The only button is both default and cancel, so Return and Escape both end the box.
      button(kIdOk, "OK", mid - 40, true, true);
    }
    return out;
  }
  uint16_t initialFocus() const override {
    uint32_t type = style_ & kMbTypeMask;
    return static_cast<uint16_t>(type == kMbYesNo ? kIdYes : kIdOk);
  }
  // The button's id is the result, and as it is not kFormStays it ends the dialog.
  int press(uint16_t id, FormHost&) override { return id; }
  // The declining answer where there is one. It serves the window's close command and also
  // X11Interface::messageBox when no window could be created.
  int closeResult() const override {
    uint32_t type = style_ & kMbTypeMask;
    return type == kMbYesNo ? kIdNo : type == kMbOkCancel ? kIdCancel : kIdOk;
  }

 private:
  std::vector<std::string> lines_;
  std::string caption_;
  uint32_t style_;
  int width_;
};

// The save-as chooser: a file name field and OK / Cancel.
class SaveAsForm final : public Form {
 public:
  // Keeps its own copy of the choice, and name_ holds the text as edited so far.
  explicit SaveAsForm(const FileChoice& choice) : choice_(choice), name_(choice.initial) {}
  FormKind kind() const override { return static_cast<FormKind>(101); }
  std::string caption() const override { return "Save As"; }
  int width() const override { return 420; }
  int height() const override { return 130; }
  // The list is built anew on each call with the current name_, which is how typed characters come
  // to be drawn.
  std::vector<FormControl> controls() const override {
    std::vector<FormControl> out(5);
    out[0].kind = ControlKind::kLabel;
    out[0].text = "File name:";
    out[0].x = 16;
    out[0].y = 20;
    out[0].width = 90;
    out[0].height = 18;
    out[1].id = 10;
    out[1].kind = ControlKind::kEdit;
    out[1].text = name_;
    out[1].limit = choice_.limit;
    out[1].x = 110;
    out[1].y = 16;
    out[1].width = 290;
    out[1].height = 24;
    out[2].kind = ControlKind::kLabel;
    out[2].text = "Save as type: " + choice_.filter;
    out[2].x = 16;
    out[2].y = 52;
    out[2].width = 380;
    out[2].height = 18;
    out[3].id = static_cast<uint16_t>(kIdOk);
    out[3].kind = ControlKind::kButton;
    out[3].text = "&Save";
    out[3].isDefault = true;
    out[3].x = 220;
    out[3].y = 88;
    out[3].width = 84;
    out[3].height = 28;
    out[4].id = static_cast<uint16_t>(kIdCancel);
    out[4].kind = ControlKind::kButton;
    out[4].text = "&Cancel";
    out[4].isCancel = true;
    out[4].x = 316;
    out[4].y = 88;
    out[4].width = 84;
    out[4].height = 28;
    return out;
  }
  uint16_t initialFocus() const override { return 10; }
  void setText(uint16_t id, const std::string& text) override {
    // Enforces the field's limit, as the window passes on the text with the new character already
    // added. A limit of 0 means none.
    if (id == 10) name_ = choice_.limit != 0 && text.size() > choice_.limit ? text.substr(0, choice_.limit) : text;
  }
  int press(uint16_t id, FormHost&) override { return id; }
  int closeResult() const override { return kIdCancel; }
  const std::string& name() const { return name_; }

 private:
  FileChoice choice_;
  std::string name_;
};

// Passed to the forms as their FormHost, so that a button can open further dialogs while its own
// is still up.
class X11Interface;

// One window of a form.
struct FormWindow {
  Window xid = 0;
  // Not owned: the form must live until the window is destroyed, since drawing asks it for its
  // contents each time.
  Form* form = nullptr;
  // Decides who handles input: a modal window's events are queued for its loop, a monitor's are
  // handled or dropped in pump.
  bool modal = false;
  // Turns false when the user closes a monitor. The window is then merely unmapped and the object
  // stays valid, so the owner can still ask about it until closeFormWindow.
  bool alive = true;
  bool variableFont = true;
  // The last picture drawn, in use as the window's background; draw replaces it.
  Pixmap pixmap = 0;
  uint16_t focus = 0;
  // The wheel changes the row here and draw brings it back into range, as the number of visible
  // rows is known only there.
  std::map<uint16_t, int> scroll;  // first list row shown, by page
  // Filled by whichever thread pumps the connection, so it is read and written under
  // X11Interface::mutex_.
  std::deque<XEvent> events;       // a dialog's input, taken by the thread that runs it
};

// All windows share one display connection, and mutex_ guards it together with windows_ and the
// event queues. A modal form goes through create, loop and destroy on the caller's thread; a
// monitor is created, refreshed and closed by separate calls, and its events are taken whenever
// some thread pumps.
class X11Interface final : public UserInterface, public FormHost {
 public:
  bool open(const char* name, std::string* why) {
    // Must come before the other Xlib calls, because several threads use the connection.
    XInitThreads();
    display_ = XOpenDisplay(name);
    if (display_ == nullptr) {
      *why = std::string("cannot open display ") + (name != nullptr ? name : "");
      return false;
    }
    // The handler holds for the whole process, not just for this connection.
    XSetErrorHandler(&ignoreErrors);
    screen_ = DefaultScreen(display_);
    deleteAtom_ = XInternAtom(display_, "WM_DELETE_WINDOW", False);
    protocolsAtom_ = XInternAtom(display_, "WM_PROTOCOLS", False);
    stateAtom_ = XInternAtom(display_, "_NET_WM_STATE", False);
    aboveAtom_ = XInternAtom(display_, "_NET_WM_STATE_ABOVE", False);
    fixed_ = XLoadQueryFont(display_, "fixed");
    variable_ = XLoadQueryFont(display_, "-*-helvetica-medium-r-normal--12-*-*-*-*-*-iso8859-1");
    // The proportional font may be missing and "fixed" takes its place. "fixed" itself is
    // required, so that both pointers are set once open succeeds.
    if (variable_ == nullptr) variable_ = fixed_;
    if (fixed_ == nullptr) {
      *why = "the display has no font \"fixed\"";
      XCloseDisplay(display_);
      display_ = nullptr;
      return false;
    }
    auto colour = [&](const char* spec) {
      XColor c;
      Colormap map = DefaultColormap(display_, screen_);
      // XAllocColor fills in the pixel of the nearest colour the display can give. When the name
      // or the allocation fails, black is used and opening goes on.
      if (XParseColor(display_, map, spec, &c) && XAllocColor(display_, map, &c)) return c.pixel;
      return BlackPixel(display_, screen_);
    };
    palette_.face = colour("#d4d0c8");
    palette_.light = colour("#ffffff");
    palette_.shadow = colour("#808080");
    palette_.dark = colour("#404040");
    palette_.text = colour("#000000");
    palette_.white = colour("#ffffff");
    palette_.selection = colour("#0a246a");
    palette_.gauge = colour("#0a246a");
    palette_.sendLit = colour("#00c000");
    palette_.receiveLit = colour("#e00000");
    palette_.lampOff = colour("#606060");
    palette_.tabOff = colour("#c0bcb4");
    return true;
  }

  // --- UserInterface ---------------------------------------------------------------------------

  int messageBox(void* owner, const std::string& text, const std::string& caption,
                 uint32_t style) override {
    MessageForm form(text, caption, style);
    int rc = runForm(owner, form);
    // With no window there is no answer, so the box counts as closed: kIdNo for Yes/No, kIdCancel
    // for OK/Cancel, otherwise kIdOk.
    return rc == kDialogNotShown ? form.closeResult() : rc;
  }

  // The window is gone before this returns, so the form may be a local variable of the caller.
  int runForm(void* owner, Form& form) override {
    FormWindow* w = create(form, true, owner);
    if (w == nullptr) return kDialogNotShown;
    int result = loop(w);
    destroy(w);
    return result;
  }

  // Returns without running a loop. The handle is a FormWindow, not an X window id, and has to be
  // given back through closeFormWindow; it is null when the window could not be created.
  void* openFormWindow(Form& form) override { return create(form, false, nullptr); }

  void refreshFormWindow(void* window) override {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // Pending events come first, so that a close command already waiting stops the drawing below.
    pump();
    auto* w = static_cast<FormWindow*>(window);
    if (w->alive) {
      XStoreName(display_, w->xid, w->form->caption().c_str());
      draw(w);
    }
    XFlush(display_);
  }

  bool formWindowAlive(void* window) override {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // Without this a close command would stay unnoticed, since a monitor has no loop of its own.
    pump();
    return static_cast<FormWindow*>(window)->alive;
  }

  // The handle is deleted here and must not be used again.
  void closeFormWindow(void* window) override { destroy(static_cast<FormWindow*>(window)); }

  // Windows of this display given by their X window ids.
  void centreWindow(void* window, void* reference) override {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (window == nullptr) return;
    Window target = static_cast<Window>(reinterpret_cast<uintptr_t>(window));
    // Without a reference the area is the whole screen; with one that cannot be queried nothing is
    // moved.
    int rx = 0, ry = 0, rw = DisplayWidth(display_, screen_), rh = DisplayHeight(display_, screen_);
    if (reference != nullptr) {
      Window ref = static_cast<Window>(reinterpret_cast<uintptr_t>(reference));
      if (!rootGeometry(ref, &rx, &ry, &rw, &rh)) return;
    }
    int x, y, width, height;
    if (!rootGeometry(target, &x, &y, &width, &height)) return;
    XMoveWindow(display_, target, rx + (rw - width) / 2, ry + (rh - height) / 2);
    XFlush(display_);
  }

  // The forms of this provider are drawn in one font for all their controls: the variable-pitch
  // one from now on.
  void setChildFont(void* window) override {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    Window target = static_cast<Window>(reinterpret_cast<uintptr_t>(window));
    // Only windows of this provider are affected. A foreign id matches nothing and is ignored.
    for (FormWindow* w : windows_) {
      if (w->xid == target && w->alive) {
        w->variableFont = true;
        draw(w);
      }
    }
  }

  // --- FormHost --------------------------------------------------------------------------------

  int messageBox(const std::string& text, const std::string& caption, uint32_t style) override {
    // Boxes opened by a form have no owner window and therefore get no transient hint.
    return messageBox(nullptr, text, caption, style);
  }

  bool chooseSaveFile(const FileChoice& choice, std::string* chosen) override {
    for (;;) {
      SaveAsForm form(choice);
      // An empty name counts as cancelled, also when Save was pressed.
      if (runForm(nullptr, form) != kIdOk || form.name().empty()) return false;
      std::string name = form.name();
      // The dot is searched for after the last slash, so that one in a directory name does not
      // count: with the extension TXT, "/a.b/log" becomes "/a.b/log.TXT", while "log.1" stays as
      // it is.
      size_t slash = name.rfind('/');
      if (!choice.defaultExtension.empty() &&
          name.find('.', slash == std::string::npos ? 0 : slash + 1) == std::string::npos) {
        name += "." + choice.defaultExtension;
      }
      // The field kept to the limit, but the added extension can exceed it.
      if (choice.limit != 0 && name.size() > choice.limit) name.resize(choice.limit);
      struct stat st {};
      if (choice.confirmOverwrite && ::stat(name.c_str(), &st) == 0 &&
          messageBox(name + " already exists.\nDo you want to replace it?", "Save As",
                     kMbYesNo | kMbIconWarning) != kIdYes) {
        // Any answer but Yes asks again with a new form, which starts from choice.initial.
        continue;
      }
      *chosen = name;
      return true;
    }
  }

 private:
  // The position from XGetGeometry is relative to the parent, which under a window manager is
  // usually a frame. The window's origin is therefore translated to the root, and gx and gy go
  // unused. False when the window no longer exists.
  bool rootGeometry(Window w, int* x, int* y, int* width, int* height) {
    Window root, child;
    int gx, gy;
    unsigned int gw, gh, border, depth;
    if (!XGetGeometry(display_, w, &root, &gx, &gy, &gw, &gh, &border, &depth)) return false;
    if (!XTranslateCoordinates(display_, w, root, 0, 0, x, y, &child)) return false;
    *width = static_cast<int>(gw);
    *height = static_cast<int>(gh);
    return true;
  }

  // Places, creates, draws and maps the window of a form. Null when it cannot be created;
  // otherwise the result belongs to the caller until destroy.
  FormWindow* create(Form& form, bool modal, void* owner) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    int width = form.width(), height = form.height();
    int sw = DisplayWidth(display_, screen_), sh = DisplayHeight(display_, screen_);
    int x = (sw - width) / 2, y = (sh - height) / 2;  // dialogs open centred on the screen
    bool popup = form.kind() == FormKind::kCommsMonitor;
    if (popup) {
      // The monitors open near the lower right corner, the transfer monitor 35 pixels higher than
      // the other. On a screen of 1920 by 1080 that is 1390, 1000 and 1390, 965. On a small screen
      // the creation below raises negative values to 0.
      x = sw - 530;
      y = sh - 80;
    } else if (form.kind() == FormKind::kTransferMonitor) {
      x = sw - 530;
      y = sh - 115;
    }
    XSetWindowAttributes attributes{};
    attributes.background_pixel = palette_.face;
    attributes.border_pixel = palette_.dark;
    // Override-redirect keeps the window manager from decorating, placing or focusing the window;
    // the border of one pixel stands in for the missing frame.
    attributes.override_redirect = popup ? True : False;
    attributes.event_mask = ExposureMask | KeyPressMask | ButtonPressMask | StructureNotifyMask;
    Window xid = XCreateWindow(display_, RootWindow(display_, screen_), std::max(0, x),
                               std::max(0, y), static_cast<unsigned>(width),
                               static_cast<unsigned>(height), popup ? 1 : 0, CopyFromParent,
                               InputOutput, CopyFromParent,
                               CWBackPixel | CWBorderPixel | CWOverrideRedirect | CWEventMask,
                               &attributes);
    if (xid == 0) return nullptr;
    XStoreName(display_, xid, form.caption().c_str());
    // Asks the window manager to send a message on close instead of cutting the connection, which
    // would end the process.
    XSetWMProtocols(display_, xid, &deleteAtom_, 1);
    XSizeHints* hints = XAllocSizeHints();
    if (hints != nullptr) {
      hints->flags = PPosition | PMinSize | PMaxSize;
      hints->x = x;
      hints->y = y;
      // Equal smallest and largest sizes stop the user from resizing a form whose layout is fixed.
      hints->min_width = hints->max_width = width;
      hints->min_height = hints->max_height = height;
      XSetWMNormalHints(display_, xid, hints);
      XFree(hints);
    }
    if (!modal) {
      // Keeps a monitor above other windows. The property has to be there before the window is
      // mapped, as the window manager reads it at that moment.
      XChangeProperty(display_, xid, stateAtom_, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<unsigned char*>(&aboveAtom_), 1);
    }
    if (owner != nullptr) {
      XSetTransientForHint(display_, xid, static_cast<Window>(reinterpret_cast<uintptr_t>(owner)));
    }
    auto* w = new FormWindow();
    w->xid = xid;
    w->form = &form;
    w->modal = modal;
    w->variableFont = !form.fixedPitch();
    w->focus = form.initialFocus();
    // Entered in the list before mapping, so that the first events find their window in byXid.
    windows_.push_back(w);
    // Drawn before it is mapped, so the window appears with its contents and not as an empty face.
    draw(w);
    XMapRaised(display_, xid);
    XFlush(display_);
    return w;
  }

  void destroy(FormWindow* w) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // Once off the list, late events for this id are dropped by pump instead of reaching a deleted
    // object. Events still queued go with it.
    windows_.erase(std::remove(windows_.begin(), windows_.end(), w), windows_.end());
    XDestroyWindow(display_, w->xid);
    if (w->pixmap != 0) XFreePixmap(display_, w->pixmap);
    XFlush(display_);
    delete w;
  }

  // A linear search that needs mutex_ held; null for a window that is already destroyed.
  FormWindow* byXid(Window xid) {
    for (FormWindow* w : windows_) {
      if (w->xid == xid) return w;
    }
    return nullptr;
  }

  // Takes every pending event: a dialog's go to its queue, a monitor's close command closes it.
  void pump() {
    // Does not block: it stops when nothing is waiting. The caller must hold mutex_. Events of
    // monitors other than the close command are dropped, which does no harm because their
    // background pixmap repaints them.
    while (XPending(display_) > 0) {
      XEvent e;
      XNextEvent(display_, &e);
      FormWindow* w = byXid(e.xany.window);
      if (w == nullptr) continue;
      if (w->modal) {
        w->events.push_back(e);
      } else if (e.type == ClientMessage && static_cast<Atom>(e.xclient.data.l[0]) == deleteAtom_) {
        w->alive = false;
        XUnmapWindow(display_, w->xid);
      }
    }
  }

  // Runs a dialog until one of its buttons or its close command ends it.
  int loop(FormWindow* w) {
    for (;;) {
      XEvent e;
      bool got = false;
      {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        pump();
        if (!w->events.empty()) {
          e = w->events.front();
          w->events.pop_front();
          got = true;
        }
      }
      if (!got) {
        // The wait is limited to 50 ms because another thread's pump may already have moved this
        // dialog's event from the connection to its queue; poll would then not wake for it.
        pollfd p{ConnectionNumber(display_), POLLIN, 0};
        ::poll(&p, 1, 50);
        continue;
      }
      int result = handle(w, e);
      if (result != kFormStays) return result;
    }
  }

  // Page 0 marks a control that shows on all pages, such as one below the tabs. The result is a
  // snapshot: after a change to the form it has to be fetched again.
  std::vector<FormControl> shown(const FormWindow* w) const {
    std::vector<FormControl> out;
    uint16_t page = w->form->currentPage();
    for (FormControl& c : w->form->controls()) {
      if (c.page == 0 || c.page == page) out.push_back(std::move(c));
    }
    return out;
  }

  static bool focusable(const FormControl& c) {
    return c.kind == ControlKind::kEdit || c.kind == ControlKind::kCheckbox ||
           c.kind == ControlKind::kButton;
  }

  int pressButton(FormWindow* w, uint16_t id) {
    // The form may open message boxes through the host before this returns. The redraw then shows
    // what the press changed, also when the result ends the dialog.
    int result = w->form->press(id, *this);
    redraw(w);
    return result;
  }

  void redraw(FormWindow* w) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    draw(w);
    XFlush(display_);
  }

  // Turns one event into a change of the form or a result; kFormStays keeps the dialog open. It
  // runs on the dialog's thread without mutex_, which redraw takes for itself.
  int handle(FormWindow* w, const XEvent& e) {
    Form& form = *w->form;
    if (e.type == ClientMessage && static_cast<Atom>(e.xclient.data.l[0]) == deleteAtom_) {
      return form.closeResult();
    }
    if (e.type == Expose) {
      redraw(w);
      return kFormStays;
    }
    std::vector<FormControl> controls = shown(w);
    if (e.type == ButtonPress) {
      int x = e.xbutton.x, y = e.xbutton.y;
      if (e.xbutton.button == Button4 || e.xbutton.button == Button5) {
        int& first = w->scroll[form.currentPage()];
        // Buttons 4 and 5 are the wheel, three rows a step. Here the row is only kept from going
        // below 0; draw applies the upper end.
        first = std::max(0, first + (e.xbutton.button == Button4 ? -3 : 3));
        redraw(w);
        return kFormStays;
      }
      if (e.xbutton.button != Button1) return kFormStays;
      std::vector<FormPage> pages = form.pages();
      for (size_t i = 0; i < pages.size(); ++i) {
        // tabRect is also what draw uses, so the clickable area matches the picture.
        FormRect r = tabRect(form.width(), pages.size(), i);
        if (x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height) {
          form.selectPage(pages[i].id);
          redraw(w);
          return kFormStays;
        }
      }
      for (const FormControl& c : controls) {
        // The right and lower edges are exclusive, so controls that touch do not both claim a
        // click.
        if (!focusable(c) || x < c.x || x >= c.x + c.width || y < c.y || y >= c.y + c.height) continue;
        // Focus moves before the action, so the redraw that follows shows it on the clicked
        // control.
        w->focus = c.id;
        if (c.kind == ControlKind::kCheckbox) form.setChecked(c.id, !c.checked);
        if (c.kind == ControlKind::kButton) return pressButton(w, c.id);
        redraw(w);
        return kFormStays;
      }
      return kFormStays;
    }
    if (e.type != KeyPress) return kFormStays;
    // A copy, because XLookupString wants a pointer that is not const and the event is.
    XKeyEvent key = e.xkey;
    char text[16] = {};
    KeySym sym = NoSymbol;
    int n = XLookupString(&key, text, sizeof text - 1, &sym, nullptr);
    const FormControl* focused = findControl(controls, w->focus);
    bool control = (key.state & ControlMask) != 0;
    bool alt = (key.state & Mod1Mask) != 0;
    // Must be tested before plain Tab, as Ctrl+Tab changes the page while Tab alone moves the
    // focus.
    if (control && (sym == XK_Next || sym == XK_Prior || sym == XK_Tab)) {
      std::vector<FormPage> pages = form.pages();
      if (pages.empty()) return kFormStays;
      size_t at = 0;
      for (size_t i = 0; i < pages.size(); ++i) {
        if (pages[i].id == form.currentPage()) at = i;
      }
      // Wraps at both ends. With three pages, going back from the first gives (0 + 3 - 1) % 3 = 2;
      // adding the size avoids an unsigned underflow.
      at = sym == XK_Prior ? (at + pages.size() - 1) % pages.size() : (at + 1) % pages.size();
      form.selectPage(pages[at].id);
      redraw(w);
      return kFormStays;
    }
    if (sym == XK_Tab || sym == XK_ISO_Left_Tab) {
      std::vector<const FormControl*> order;
      for (const FormControl& c : controls) {
        if (focusable(c) && c.id != 0) order.push_back(&c);
      }
      if (order.empty()) return kFormStays;
      // Starting at the last control makes Tab go to the first one when the focus is on nothing
      // visible, for example after a change of page.
      size_t at = order.size() - 1;
      for (size_t i = 0; i < order.size(); ++i) {
        if (order[i]->id == w->focus) at = i;
      }
      // Shift+Tab arrives as its own key symbol on common keymaps and as Tab with the shift bit on
      // others, so both are accepted.
      bool back = sym == XK_ISO_Left_Tab || (key.state & ShiftMask) != 0;
      at = back ? (at + order.size() - 1) % order.size() : (at + 1) % order.size();
      w->focus = order[at]->id;
      redraw(w);
      return kFormStays;
    }
    if (sym == XK_Return || sym == XK_KP_Enter) {
      // A focused button takes Return ahead of the default button; from a field or checkbox the
      // default one is pressed.
      if (focused != nullptr && focused->kind == ControlKind::kButton) return pressButton(w, focused->id);
      for (const FormControl& c : controls) {
        if (c.kind == ControlKind::kButton && c.isDefault) return pressButton(w, c.id);
      }
      return kFormStays;
    }
    if (sym == XK_Escape) {
      for (const FormControl& c : controls) {
        // Goes through the form's press, as a click would, so the form decides whether the dialog
        // ends. Without a cancel button Escape acts like the close command.
        if (c.kind == ControlKind::kButton && c.isCancel) return pressButton(w, c.id);
      }
      return form.closeResult();
    }
    bool inEdit = focused != nullptr && focused->kind == ControlKind::kEdit;
    // An edit field takes every other key here, so letters are typed and do not trigger buttons.
    // With Alt or Ctrl held this block is skipped, which is how mnemonics are reached from a
    // field.
    if (inEdit && !alt && !control) {
      if (sym == XK_BackSpace) {
        std::string t = focused->text;
        if (!t.empty()) t.pop_back();
        form.setText(focused->id, t);
      } else if (n == 1 && static_cast<unsigned char>(text[0]) >= 0x20 && text[0] != 0x7f) {
        // The form refuses what goes past the field's limit.
        form.setText(focused->id, focused->text + text[0]);
      }
      redraw(w);
      return kFormStays;
    }
    // Comes before the mnemonics so that the space bar works the focused control. Inside an edit
    // field it was already taken as a character.
    if (sym == XK_space && focused != nullptr) {
      if (focused->kind == ControlKind::kCheckbox) {
        form.setChecked(focused->id, !focused->checked);
        redraw(w);
        return kFormStays;
      }
      if (focused->kind == ControlKind::kButton) return pressButton(w, focused->id);
    }
    if (n == 1) {
      // Both sides are compared in lower case: 'Y' and 'y' both press "&Yes". Outside an edit
      // field Alt is not needed. The first matching control in form order wins.
      char want = text[0] >= 'A' && text[0] <= 'Z' ? static_cast<char>(text[0] - 'A' + 'a') : text[0];
      for (const FormControl& c : controls) {
        if (c.kind == ControlKind::kButton && mnemonicOf(c.text) == want) return pressButton(w, c.id);
        if (c.kind == ControlKind::kCheckbox && mnemonicOf(c.text) == want) {
          form.setChecked(c.id, !c.checked);
          redraw(w);
          return kFormStays;
        }
      }
    }
    return kFormStays;
  }

  // --- drawing ---------------------------------------------------------------------------------

  void drawText(Drawable d, GC gc, XFontStruct* font, int x, int y, const std::string& text,
                unsigned long colour) {
    XSetForeground(display_, gc, colour);
    // Callers give the top of the text, while X draws from the baseline, hence the ascent. The GC
    // keeps the colour afterwards, which the underline in draw relies on.
    XDrawString(display_, d, gc, x, y + font->ascent, text.c_str(), static_cast<int>(text.size()));
  }

  // Light comes from the upper left: light top and left edges raise the box, dark ones sink it.
  // The lines lie inside the w by h area.
  void bevel(Drawable d, GC gc, int x, int y, int w, int h, bool raised) {
    XSetForeground(display_, gc, raised ? palette_.light : palette_.shadow);
    XDrawLine(display_, d, gc, x, y, x + w - 1, y);
    XDrawLine(display_, d, gc, x, y, x, y + h - 1);
    XSetForeground(display_, gc, raised ? palette_.dark : palette_.light);
    XDrawLine(display_, d, gc, x, y + h - 1, x + w - 1, y + h - 1);
    XDrawLine(display_, d, gc, x + w - 1, y, x + w - 1, y + h - 1);
  }

  // A text cut to fit width pixels.
  static std::string fit(XFontStruct* font, std::string text, int width) {
    // Measures again after each character dropped from the end; with too little room the result is
    // empty.
    while (!text.empty() && XTextWidth(font, text.c_str(), static_cast<int>(text.size())) > width) {
      text.pop_back();
    }
    return text;
  }

  // Draws the whole form into a new pixmap and then swaps it in, so a half-drawn state does not
  // show. Needs mutex_ held, and leaves flushing to the caller.
  void draw(FormWindow* w) {
    Form& form = *w->form;
    int width = form.width(), height = form.height();
    Window root = RootWindow(display_, screen_);
    Pixmap pm = XCreatePixmap(display_, root, static_cast<unsigned>(width),
                              static_cast<unsigned>(height),
                              static_cast<unsigned>(DefaultDepth(display_, screen_)));
    GC gc = XCreateGC(display_, pm, 0, nullptr);
    XFontStruct* font = w->variableFont ? variable_ : fixed_;
    XSetFont(display_, gc, font->fid);
    XSetForeground(display_, gc, palette_.face);
    XFillRectangle(display_, pm, gc, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height));
    int lineHeight = font->ascent + font->descent;

    std::vector<FormPage> pages = form.pages();
    if (!pages.empty()) {
      // The page frame under the tabs, then the tabs, the current one joined to the frame.
      FormRect first = tabRect(width, pages.size(), 0);
      // Leaves 90 pixels at the bottom outside the page frame.
      int frameBottom = height - 90;
      bevel(pm, gc, 4, first.y + first.height, width - 8, frameBottom - first.y - first.height, true);
      for (size_t i = 0; i < pages.size(); ++i) {
        FormRect r = tabRect(width, pages.size(), i);
        bool current = pages[i].id == form.currentPage();
        XSetForeground(display_, gc, current ? palette_.face : palette_.tabOff);
        // The current tab starts 2 pixels higher and is 3 taller, so its fill ends exactly on the
        // frame's top line and wipes it out. A tab at y 8 with height 20 fills rows 6 to 28, and
        // the frame's line is row 28. The frame must therefore be drawn first.
        XFillRectangle(display_, pm, gc, r.x, r.y - (current ? 2 : 0), static_cast<unsigned>(r.width),
                       static_cast<unsigned>(r.height + (current ? 3 : 0)));
        XSetForeground(display_, gc, palette_.light);
        XDrawLine(display_, pm, gc, r.x, r.y - (current ? 2 : 0), r.x + r.width - 1, r.y - (current ? 2 : 0));
        XDrawLine(display_, pm, gc, r.x, r.y - (current ? 2 : 0), r.x, r.y + r.height - 1);
        XSetForeground(display_, gc, palette_.dark);
        XDrawLine(display_, pm, gc, r.x + r.width - 1, r.y - (current ? 2 : 0), r.x + r.width - 1, r.y + r.height - 1);
        std::string label = fit(font, pages[i].label, r.width - 2);
        int tw = XTextWidth(font, label.c_str(), static_cast<int>(label.size()));
        drawText(pm, gc, font, r.x + (r.width - tw) / 2, r.y + (r.height - lineHeight) / 2, label, palette_.text);
      }
    }

    for (const FormControl& c : shown(w)) {
      // Monitors do not take keyboard input, so they show no focus mark.
      bool focused = c.id != 0 && c.id == w->focus && w->modal;
      switch (c.kind) {
        case ControlKind::kLabel:
        case ControlKind::kTitle:
          drawText(pm, gc, font, c.x, c.y + std::max(0, (c.height - lineHeight) / 2),
                   fit(font, c.text, c.width), palette_.text);
          break;
        case ControlKind::kGroup: {
          // The border starts half a line down so that the title sits on it. Two rectangles one
          // pixel apart, shadow and light, look engraved.
          int top = c.y + lineHeight / 2;
          XSetForeground(display_, gc, palette_.shadow);
          XDrawRectangle(display_, pm, gc, c.x, top, static_cast<unsigned>(c.width - 1),
                         static_cast<unsigned>(c.height - (top - c.y) - 1));
          XSetForeground(display_, gc, palette_.light);
          XDrawRectangle(display_, pm, gc, c.x + 1, top + 1, static_cast<unsigned>(c.width - 3),
                         static_cast<unsigned>(c.height - (top - c.y) - 3));
          if (!c.text.empty()) {
            int tw = XTextWidth(font, c.text.c_str(), static_cast<int>(c.text.size()));
            XSetForeground(display_, gc, palette_.face);
            // Clears the border behind the title, which would otherwise run through the letters.
            XFillRectangle(display_, pm, gc, c.x + 8, c.y, static_cast<unsigned>(tw + 6),
                           static_cast<unsigned>(lineHeight));
            drawText(pm, gc, font, c.x + 11, c.y, c.text, palette_.text);
          }
          break;
        }
        case ControlKind::kRule:
          XSetForeground(display_, gc, palette_.shadow);
          XDrawLine(display_, pm, gc, c.x, c.y, c.x + c.width - 1, c.y);
          XSetForeground(display_, gc, palette_.light);
          XDrawLine(display_, pm, gc, c.x, c.y + 1, c.x + c.width - 1, c.y + 1);
          break;
        case ControlKind::kCheckbox: {
          int box = 13;
          int by = c.y + (c.height - box) / 2;
          XSetForeground(display_, gc, palette_.white);
          XFillRectangle(display_, pm, gc, c.x, by, box, box);
          bevel(pm, gc, c.x, by, box, box, false);
          if (c.checked) {
            XSetForeground(display_, gc, palette_.text);
            // The thicker pen is for the tick alone; it is set back afterwards because the GC is
            // shared by the controls that follow.
            XSetLineAttributes(display_, gc, 2, LineSolid, CapButt, JoinMiter);
            XDrawLine(display_, pm, gc, c.x + 3, by + 6, c.x + 5, by + 9);
            XDrawLine(display_, pm, gc, c.x + 5, by + 9, c.x + 10, by + 3);
            XSetLineAttributes(display_, gc, 0, LineSolid, CapButt, JoinMiter);
          }
          std::string label = fit(font, withoutAmpersand(c.text), c.width - box - 6);
          drawText(pm, gc, font, c.x + box + 5, c.y + (c.height - lineHeight) / 2, label, palette_.text);
          if (focused) {
            XSetForeground(display_, gc, palette_.shadow);
            XDrawRectangle(display_, pm, gc, c.x + box + 3, c.y, static_cast<unsigned>(
                           XTextWidth(font, label.c_str(), static_cast<int>(label.size())) + 3),
                           static_cast<unsigned>(c.height - 1));
          }
          break;
        }
        case ControlKind::kEdit: {
          XSetForeground(display_, gc, palette_.white);
          XFillRectangle(display_, pm, gc, c.x, c.y, static_cast<unsigned>(c.width), static_cast<unsigned>(c.height));
          bevel(pm, gc, c.x, c.y, c.width, c.height, false);
          // A masked field draws one star per byte, so the text does not reach the screen but its
          // length does.
          std::string shown = c.masked ? std::string(c.text.size(), '*') : c.text;
          // The end of a long text stays in view.
          while (!shown.empty() &&
                 XTextWidth(font, shown.c_str(), static_cast<int>(shown.size())) > c.width - 10) {
            // Cuts from the front, unlike fit, because typing happens at the end and the caret
            // stands there.
            shown.erase(0, 1);
          }
          int ty = c.y + (c.height - lineHeight) / 2;
          drawText(pm, gc, font, c.x + 4, ty, shown, palette_.text);
          if (focused) {
            int cx = c.x + 5 + XTextWidth(font, shown.c_str(), static_cast<int>(shown.size()));
            XSetForeground(display_, gc, palette_.text);
            XDrawLine(display_, pm, gc, cx, ty, cx, ty + lineHeight);
          }
          break;
        }
        case ControlKind::kButton: {
          XSetForeground(display_, gc, palette_.face);
          XFillRectangle(display_, pm, gc, c.x, c.y, static_cast<unsigned>(c.width), static_cast<unsigned>(c.height));
          bevel(pm, gc, c.x, c.y, c.width, c.height, true);
          if (c.isDefault || focused) {
            XSetForeground(display_, gc, palette_.text);
            // The frame lies one pixel outside the button, so controls need that much space around
            // them.
            XDrawRectangle(display_, pm, gc, c.x - 1, c.y - 1, static_cast<unsigned>(c.width + 1),
                           static_cast<unsigned>(c.height + 1));
          }
          std::string label = withoutAmpersand(c.text);
          int tw = XTextWidth(font, label.c_str(), static_cast<int>(label.size()));
          int tx = c.x + (c.width - tw) / 2, ty = c.y + (c.height - lineHeight) / 2;
          drawText(pm, gc, font, tx, ty, label, palette_.text);
          size_t amp = c.text.find('&');
          if (amp != std::string::npos && amp + 1 < c.text.size()) {
            // The ampersand's position in the text is the position of its letter in the label, as
            // the sign before it was removed. "E&xit" has it at 1, and label[1] is the x; the
            // width of "E" gives the start of the underline.
            int ux = tx + XTextWidth(font, label.c_str(), static_cast<int>(amp));
            int uw = XTextWidth(font, label.c_str() + amp, 1);
            XDrawLine(display_, pm, gc, ux, ty + font->ascent + 1, ux + uw - 1, ty + font->ascent + 1);
          }
          if (focused) {
            XSetForeground(display_, gc, palette_.shadow);
            XDrawRectangle(display_, pm, gc, c.x + 3, c.y + 3, static_cast<unsigned>(c.width - 7),
                           static_cast<unsigned>(c.height - 7));
          }
          break;
        }
        case ControlKind::kList: {
          XSetForeground(display_, gc, palette_.white);
          XFillRectangle(display_, pm, gc, c.x, c.y, static_cast<unsigned>(c.width), static_cast<unsigned>(c.height));
          bevel(pm, gc, c.x, c.y, c.width, c.height, false);
          // The first column gets two fifths of the width: 120 pixels of 300.
          int split = c.x + c.width * 2 / 5;
          int y = c.y + 2;
          int row = lineHeight + 3;
          if (!c.columns.empty()) {
            XSetForeground(display_, gc, palette_.face);
            XFillRectangle(display_, pm, gc, c.x + 2, y, static_cast<unsigned>(c.width - 4), static_cast<unsigned>(row));
            drawText(pm, gc, font, c.x + 6, y + 1, c.columns[0], palette_.text);
            if (c.columns.size() > 1) drawText(pm, gc, font, split + 4, y + 1, c.columns[1], palette_.text);
            y += row + 2;
          }
          int firstRow = w->scroll[form.currentPage()];
          int visible = (c.y + c.height - 2 - y) / row;
          // The last row that may stand at the top. With 20 rows and 8 visible it is 12, so a
          // position of 15 comes back to 12; a list that fits entirely gives 0.
          int most = std::max(0, static_cast<int>(c.rows.size()) - visible);
          firstRow = std::min(firstRow, most);
          // Stored back so that after scrolling past the end the next wheel step upward moves the
          // list at once.
          w->scroll[form.currentPage()] = firstRow;
          for (size_t i = static_cast<size_t>(firstRow); i < c.rows.size() && y + row <= c.y + c.height - 2; ++i) {
            std::vector<std::string> f = splitTabs(c.rows[i]);
            drawText(pm, gc, font, c.x + 6, y, fit(font, f[0], split - c.x - 10), palette_.text);
            if (f.size() > 1) drawText(pm, gc, font, split + 4, y, fit(font, f[1], c.x + c.width - split - 10), palette_.text);
            y += row;
          }
          break;
        }
        case ControlKind::kGauge: {
          XSetForeground(display_, gc, palette_.white);
          XFillRectangle(display_, pm, gc, c.x, c.y, static_cast<unsigned>(c.width), static_cast<unsigned>(c.height));
          bevel(pm, gc, c.x, c.y, c.width, c.height, false);
          int percent = std::clamp(c.value, 0, 100);
          // The bevel takes 2 pixels on either side: a gauge 204 wide at 50 percent fills 200 * 50
          // / 100 = 100. A negative value means no reading and leaves the gauge empty and without
          // a label; above 100 it counts as 100.
          int filled = (c.width - 4) * percent / 100;
          if (c.value >= 0 && filled > 0) {
            XSetForeground(display_, gc, palette_.gauge);
            XFillRectangle(display_, pm, gc, c.x + 2, c.y + 2, static_cast<unsigned>(filled),
                           static_cast<unsigned>(c.height - 4));
          }
          if (c.value >= 0) {
            char label[8];
            std::snprintf(label, sizeof label, "%d%%", percent);
            int tw = XTextWidth(font, label, static_cast<int>(std::strlen(label)));
            int tx = c.x + (c.width - tw) / 2, ty = c.y + (c.height - lineHeight) / 2;
            // Dark over the empty part, light over the filled part.
            drawText(pm, gc, font, tx, ty, label, palette_.text);
            if (filled > 0) {
              // The label is drawn a second time in white, clipped to the filled part, so a digit
              // on the border changes colour in the middle.
              XRectangle clip{static_cast<short>(c.x + 2), static_cast<short>(c.y + 2),
                              static_cast<unsigned short>(filled), static_cast<unsigned short>(c.height - 4)};
              XSetClipRectangles(display_, gc, 0, 0, &clip, 1, Unsorted);
              drawText(pm, gc, font, tx, ty, label, palette_.white);
              // The clip must be lifted again, or the controls after this one would be drawn only
              // inside the gauge.
              XSetClipMask(display_, gc, None);
            }
          }
          break;
        }
        case ControlKind::kPane:
          bevel(pm, gc, c.x + 1, c.y + 1, c.width - 2, c.height - 2, false);
          drawText(pm, gc, font, c.x + 5, c.y + (c.height - lineHeight) / 2, fit(font, c.text, c.width - 8),
                   palette_.text);
          break;
        case ControlKind::kLamp: {
          bevel(pm, gc, c.x + 1, c.y + 1, c.width - 2, c.height - 2, false);
          // Images 1 (send) and 3 (receive) are the lit ones.
          unsigned long colour = c.value == 1 ? palette_.sendLit : c.value == 3 ? palette_.receiveLit : palette_.lampOff;
          XSetForeground(display_, gc, colour);
          // The disc keeps 4 pixels clear of the shorter side at both ends, and X counts angles in
          // 64ths of a degree.
          int d = std::min(c.width, c.height) - 8;
          XFillArc(display_, pm, gc, c.x + (c.width - d) / 2, c.y + (c.height - d) / 2,
                   static_cast<unsigned>(d), static_cast<unsigned>(d), 0, 360 * 64);
          break;
        }
      }
    }
    XFreeGC(display_, gc);
    XSetWindowBackgroundPixmap(display_, w->xid, pm);
    // Setting a background does not repaint what is on the screen; clearing the window does, with
    // the new picture.
    XClearWindow(display_, w->xid);
    // The old picture is freed only after the new one has taken its place as background.
    if (w->pixmap != 0) XFreePixmap(display_, w->pixmap);
    w->pixmap = pm;
  }

  Display* display_ = nullptr;
  int screen_ = 0;
  Atom deleteAtom_ = 0, protocolsAtom_ = 0, stateAtom_ = 0, aboveAtom_ = 0;
  XFontStruct* fixed_ = nullptr;
  XFontStruct* variable_ = nullptr;
  Palette palette_{};
  std::recursive_mutex mutex_;
  // Monitors and running dialogs alike, in order of creation. The objects are made by create and
  // deleted by destroy.
  std::vector<FormWindow*> windows_;
};

}  // namespace
}  // namespace razud::platform

// Exported under its plain C name so that the loading program can look it up in the library.
extern "C" __attribute__((visibility("default"))) razud::platform::UserInterface* RzX11Interface(
    const char* display, char* why, size_t whySize) {
  // No exception may leave through the C interface. Whatever is thrown is reported as "out of
  // memory" and returned as null.
  try {
    auto* provider = new razud::platform::X11Interface();  // lives as long as the process
    std::string reason;
    if (provider->open(display, &reason)) return provider;
    delete provider;
    if (why != nullptr && whySize > 0) {
      // snprintf cuts the reason to the caller's buffer and terminates it; a null or empty buffer
      // is skipped.
      std::snprintf(why, whySize, "%s", reason.c_str());
    }
  } catch (...) {
    if (why != nullptr && whySize > 0) std::snprintf(why, whySize, "out of memory");
  }
  return nullptr;
}

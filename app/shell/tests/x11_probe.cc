// Test helper for the real-window test: finds a top-level window by title, reports its size,
// takes a screenshot of the screen, and asks a window to close the way a window manager does.
//   x11_probe wait TITLE SECONDS     prints "WIDTHxHEIGHT" once the window is mapped
//   x11_probe shot OUT.png           writes the screen; prints the colour at the window's centre
//   x11_probe close TITLE            sends WM_DELETE_WINDOW
//   x11_probe popups                 prints how many pop-up windows (menus) are shown
//   x11_probe pixel TITLE X Y        prints the colour at X,Y inside the window
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::string window_title(Display* d, Window w) {
  Atom net_name = XInternAtom(d, "_NET_WM_NAME", False);
  Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
  Atom type;
  int format;
  unsigned long n, after;
  unsigned char* data = nullptr;
  std::string out;
  if (XGetWindowProperty(d, w, net_name, 0, 1024, False, utf8, &type, &format, &n, &after, &data) ==
          Success &&
      data) {
    out.assign(reinterpret_cast<char*>(data), n);
    XFree(data);
    return out;
  }
  char* name = nullptr;
  if (XFetchName(d, w, &name) && name) {
    out = name;
    XFree(name);
  }
  return out;
}

Window find(Display* d, Window root, const std::string& title) {
  Window r, parent, *children = nullptr;
  unsigned n = 0;
  if (!XQueryTree(d, root, &r, &parent, &children, &n)) return 0;
  Window found = 0;
  for (unsigned i = 0; i < n && !found; ++i) {
    XWindowAttributes a;
    if (XGetWindowAttributes(d, children[i], &a) && a.map_state == IsViewable &&
        window_title(d, children[i]) == title)
      found = children[i];
    if (!found) found = find(d, children[i], title);
  }
  if (children) XFree(children);
  return found;
}

int ignore_errors(Display*, XErrorEvent*) { return 0; }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  Display* d = XOpenDisplay(nullptr);
  if (!d) {
    std::fprintf(stderr, "x11_probe: no display\n");
    return 3;
  }
  XSetErrorHandler(ignore_errors);
  const Window root = DefaultRootWindow(d);
  const std::string cmd = argv[1];
  if (cmd == "wait" && argc == 4) {
    const int tenths = std::atoi(argv[3]) * 10;
    for (int i = 0; i < tenths; ++i) {
      if (Window w = find(d, root, argv[2])) {
        XWindowAttributes a;
        XGetWindowAttributes(d, w, &a);
        std::printf("%dx%d\n", a.width, a.height);
        return 0;
      }
      usleep(100000);
    }
    return 1;
  }
  if (cmd == "close" && argc == 3) {
    Window w = find(d, root, argv[2]);
    if (!w) return 1;
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = w;
    ev.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    ev.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, w, False, NoEventMask, &ev);
    // A flush is not enough: when the probe exits at once, the server can drop the client's
    // requests it has not processed yet. Wait until it has handled the send.
    XSync(d, False);
    XCloseDisplay(d);
    return 0;
  }
  if (cmd == "popups") {
    // Menus and their like are top-level windows that bypass the window manager.
    Window r, parent, *children = nullptr;
    unsigned n = 0, shown = 0;
    if (XQueryTree(d, root, &r, &parent, &children, &n)) {
      for (unsigned i = 0; i < n; ++i) {
        XWindowAttributes a;
        if (XGetWindowAttributes(d, children[i], &a) && a.map_state == IsViewable &&
            a.override_redirect && a.width > 1 && a.height > 1)
          ++shown;
      }
      if (children) XFree(children);
    }
    std::printf("%u\n", shown);
    return 0;
  }
  if (cmd == "pixel" && argc == 5) {
    Window w = find(d, root, argv[2]);
    if (!w) return 1;
    int x, y;
    Window child;
    XTranslateCoordinates(d, w, root, std::atoi(argv[3]), std::atoi(argv[4]), &x, &y, &child);
    XImage* img = XGetImage(d, root, x, y, 1, 1, AllPlanes, ZPixmap);
    if (!img) return 1;
    const unsigned long p = XGetPixel(img, 0, 0);
    std::printf("#%02lx%02lx%02lx\n", (p & img->red_mask) >> __builtin_ctzl(img->red_mask),
                (p & img->green_mask) >> __builtin_ctzl(img->green_mask),
                (p & img->blue_mask) >> __builtin_ctzl(img->blue_mask));
    XDestroyImage(img);
    return 0;
  }
  if (cmd == "shot" && argc == 4) {
    XWindowAttributes ra;
    XGetWindowAttributes(d, root, &ra);
    XImage* img = XGetImage(d, root, 0, 0, ra.width, ra.height, AllPlanes, ZPixmap);
    if (!img) return 1;
    GdkPixbuf* pb = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, ra.width, ra.height);
    const int stride = gdk_pixbuf_get_rowstride(pb);
    guchar* px = gdk_pixbuf_get_pixels(pb);
    for (int y = 0; y < ra.height; ++y)
      for (int x = 0; x < ra.width; ++x) {
        const unsigned long p = XGetPixel(img, x, y);
        guchar* o = px + y * stride + x * 3;
        o[0] = (p & img->red_mask) >> __builtin_ctzl(img->red_mask);
        o[1] = (p & img->green_mask) >> __builtin_ctzl(img->green_mask);
        o[2] = (p & img->blue_mask) >> __builtin_ctzl(img->blue_mask);
      }
    int cx = ra.width / 2, cy = ra.height / 2;
    if (Window w = find(d, root, argv[3])) {
      int wx, wy;
      Window child;
      XTranslateCoordinates(d, w, root, 0, 0, &wx, &wy, &child);
      cx = wx + 4;  // just inside the top-left corner of the page
      cy = wy + 4;
    }
    const guchar* c = px + cy * stride + cx * 3;
    std::printf("#%02x%02x%02x\n", c[0], c[1], c[2]);
    GError* error = nullptr;
    const bool saved = gdk_pixbuf_save(pb, argv[2], "png", &error, nullptr);
    if (error) g_error_free(error);
    g_object_unref(pb);
    XDestroyImage(img);
    return saved ? 0 : 1;
  }
  return 2;
}

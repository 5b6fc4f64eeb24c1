/*
 * Gives the simulated server a top-level X11 window when it is built with Xlib and a display
 * answers; otherwise every method answers as headless. open builds an Impl with its own display
 * connection and window, and hands it to impl_ only once everything is set, so a failed open
 * leaves the object headless. fd exposes the connection's descriptor for poll, and pump drains the
 * queued events, reporting a close request or the window's destruction. Impl's destructor releases
 * the window and the connection.
 */
#include "sim/sim_window.h"

#include <cstdlib>

#ifdef VARDOMIR_SIM_X11
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#endif

namespace vardomir::sim {

#ifdef VARDOMIR_SIM_X11

// Owns the connection and the window; window is zeroed once the display reports it destroyed, so
// the destructor skips it.
struct GameWindow::Impl {
    Display* display = nullptr;
    Window window = 0;
    Atom deleteWindow = 0;

    ~Impl()
    {
        if (!display)
            return;
        if (window)
            XDestroyWindow(display, window);
        XCloseDisplay(display);
    }
};

GameWindow::GameWindow() = default;
GameWindow::~GameWindow() = default;

bool GameWindow::open(const std::string& title, pid_t pid)
{
    const char* name = std::getenv("DISPLAY");
    // An unset or empty DISPLAY leaves impl_ empty: fd then gives -1 and pump reports the window
    // open.
    if (!name || !*name)
        return false;
    // Kept local so that, if the connection fails, it is dropped here with no display to close.
    auto impl = std::make_unique<Impl>();
    impl->display = XOpenDisplay(name);
    if (!impl->display)
        return false;
    Display* d = impl->display;
    const int screen = DefaultScreen(d);
    impl->window =
        XCreateSimpleWindow(d, RootWindow(d, screen), 0, 0, 320, 120, 1, BlackPixel(d, screen), WhitePixel(d, screen));

    XTextProperty windowName{};
    // Xlib takes a non-const char**; the text property it fills is allocated and freed by XFree
    // below.
    char* titleText = const_cast<char*>(title.c_str());
    XStringListToTextProperty(&titleText, 1, &windowName);
    XClassHint classHint{};
    // Writable arrays because XClassHint's fields are non-const char pointers; they set WM_CLASS.
    char resName[] = "igi2";
    char resClass[] = "IGI2";
    classHint.res_name = resName;
    classHint.res_class = resClass;
    // Also sets WM_CLIENT_MACHINE, which gives _NET_WM_PID its meaning.
    XSetWMProperties(d, impl->window, &windowName, &windowName, nullptr, 0, nullptr, nullptr, &classHint);
    XFree(windowName.value);

    const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
    // _NET_WM_NAME carries the title's bytes as UTF-8 as they stand.
    XChangeProperty(d, impl->window, XInternAtom(d, "_NET_WM_NAME", False), utf8, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(title.data()), static_cast<int>(title.size()));
    // Xlib passes format-32 properties as an array of long, whatever the size of pid_t, so the pid
    // is widened first.
    const long pidValue = pid;
    XChangeProperty(d, impl->window, XInternAtom(d, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&pidValue), 1);
    // With WM_DELETE_WINDOW registered, a user's close arrives as a ClientMessage that pump
    // watches for.
    impl->deleteWindow = XInternAtom(d, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(d, impl->window, &impl->deleteWindow, 1);
    // StructureNotifyMask is what delivers the DestroyNotify that pump checks.
    XSelectInput(d, impl->window, StructureNotifyMask);
    XMapWindow(d, impl->window);
    // The window exists on the display before the server reports itself ready.
    XSync(d, False);
    impl_ = std::move(impl);
    return true;
}

int GameWindow::fd() const
{
    return impl_ ? ConnectionNumber(impl_->display) : -1;
}

bool GameWindow::pump()
{
    if (!impl_)
        return true;
    Display* d = impl_->display;
    bool open = true;
    // XPending does not block, so only events already queued are handled.
    while (XPending(d) > 0) {
        XEvent event;
        XNextEvent(d, &event);
        if (event.type == ClientMessage && static_cast<Atom>(event.xclient.data.l[0]) == impl_->deleteWindow)
            open = false;
        if (event.type == DestroyNotify && event.xdestroywindow.window == impl_->window) {
            // The window is already gone; zeroing it keeps the destructor from destroying it
            // again.
            impl_->window = 0;
            open = false;
        }
    }
    return open;
}

#else

// Without Xlib the methods below answer as when no display is found.
struct GameWindow::Impl {};

GameWindow::GameWindow() = default;
GameWindow::~GameWindow() = default;

bool GameWindow::open(const std::string&, pid_t)
{
    return false;
}

int GameWindow::fd() const
{
    return -1;
}

bool GameWindow::pump()
{
    return true;
}

#endif

} // namespace vardomir::sim

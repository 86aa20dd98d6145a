/*
 * Sends pointer and key events to an X display through XTEST and reads its pixels back. All
 * functions share one lazily opened connection, and the input functions return false when it or
 * the extension is unavailable. Each ends its events with XSync, so the server has processed them
 * on return.
 */
#include "VirtualPointer.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <X11/extensions/XTest.h>

#include <memory>

namespace BA::HostTest
{
namespace
{
struct DisplayCloser
{
    void operator() (Display* display) const { XCloseDisplay (display); }
};

/** A connection of its own: the host's and the plug-in's GUI libraries each hold theirs. */
Display* display()
{
    // Opened on the first call and kept until exit; a failed open stays null and is not retried.
    static std::unique_ptr<Display, DisplayCloser> connection (XOpenDisplay (nullptr));
    return connection.get();
}
} // namespace

bool canDriveDisplay()
{
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    return display() != nullptr && XTestQueryExtension (display(), &eventBase, &errorBase, &major, &minor);
}

bool clickAt (int x, int y)
{
    if (! canDriveDisplay())
        return false;

    XTestFakeMotionEvent (display(), -1, x, y, CurrentTime);
    XTestFakeButtonEvent (display(), 1, True, CurrentTime);
    XTestFakeButtonEvent (display(), 1, False, CurrentTime);
    XSync (display(), False);
    return true;
}

bool typeText (const std::string& text)
{
    if (! canDriveDisplay())
        return false;

    for (const auto c : text)
    {
        // The keysym names of letters and digits are the characters themselves; space and Return
        // need their constants.
        const char name[2] = { c, 0 };
        const auto code = XKeysymToKeycode (display(), c == '\n' ? XK_Return : c == ' ' ? XK_space : XStringToKeysym (name));

        if (code == 0)
            return false;

        XTestFakeKeyEvent (display(), code, True, CurrentTime);
        XTestFakeKeyEvent (display(), code, False, CurrentTime);
    }

    XSync (display(), False);
    return true;
}

std::vector<std::uint32_t> grabScreen (int x, int y, int width, int height)
{
    std::vector<std::uint32_t> pixels;

    if (display() == nullptr || width <= 0 || height <= 0)
        return pixels;

    // The rectangle must lie on the screen, otherwise XGetImage raises a BadMatch error.
    auto* image = XGetImage (display(), DefaultRootWindow (display()), x, y, (unsigned) width, (unsigned) height, AllPlanes, ZPixmap);

    if (image == nullptr)
        return pixels;

    pixels.reserve ((size_t) width * (size_t) height);

    for (int row = 0; row < height; ++row)
        for (int column = 0; column < width; ++column)
            pixels.push_back (0xff000000u | (std::uint32_t) (XGetPixel (image, column, row) & 0xffffff));

    XDestroyImage (image);
    return pixels;
}
} // namespace BA::HostTest

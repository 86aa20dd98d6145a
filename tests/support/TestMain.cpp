// Test main shared by every test program.
//
// HOME and the XDG folders point at a fresh temporary folder before JUCE starts, so
// settings, presets and trash written by the code under test never reach the real home.
#include <gtest/gtest.h>

#include <juce_events/juce_events.h>

#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <string>

namespace
{
std::filesystem::path makeTemporaryHome()
{
    auto pattern = (std::filesystem::temp_directory_path() / "ba-test-home-XXXXXX").string();
    if (mkdtemp (pattern.data()) == nullptr)
        std::abort();
    return pattern;
}

void pointHomeAt (const std::filesystem::path& home)
{
    const auto sub = [&home] (const char* name)
    {
        auto p = home / name;
        std::filesystem::create_directories (p);
        return p.string();
    };

    setenv ("HOME", home.c_str(), 1);
    setenv ("XDG_CONFIG_HOME", sub (".config").c_str(), 1);
    setenv ("XDG_DATA_HOME", sub (".local/share").c_str(), 1);
    setenv ("XDG_CACHE_HOME", sub (".cache").c_str(), 1);
    setenv ("XDG_DATA_DIRS", sub ("usr-share").c_str(), 1);
    setenv ("BA_TEST_HOME", home.c_str(), 1);
}
/** A virtual display (Xvfb) has no window manager, so the window-manager atoms JUCE
    looks up "if they exist" do not, and JUCE then sets window properties under atom 0,
    which Xlib's default handler turns into an exit. Creating them first, on a connection
    kept open for the life of the process, makes the display behave like a desktop's. */
struct VirtualDisplayConnection
{
    void* library = nullptr;
    void* connection = nullptr;
};

VirtualDisplayConnection prepareVirtualDisplay()
{
    const auto* display = std::getenv ("DISPLAY");

    if (display == nullptr || *display == 0)
        return {};

    auto* x11 = dlopen ("libX11.so.6", RTLD_NOW | RTLD_LOCAL);

    if (x11 == nullptr)
        return {};

    using OpenDisplay = void* (*) (const char*);
    using InternAtom = unsigned long (*) (void*, const char*, int);
    auto openDisplay = reinterpret_cast<OpenDisplay> (dlsym (x11, "XOpenDisplay"));
    auto internAtom = reinterpret_cast<InternAtom> (dlsym (x11, "XInternAtom"));
    auto* connection = openDisplay != nullptr ? openDisplay (nullptr) : nullptr;

    if (connection == nullptr || internAtom == nullptr)
        return { x11, connection };

    for (const auto* name : { "KWM_WIN_DECORATION", "WM_CHANGE_STATE", "WM_DELETE_WINDOW", "WM_PROTOCOLS", "WM_STATE",
                              "WM_TAKE_FOCUS", "_KDE_NET_WM_WINDOW_TYPE_OVERRIDE", "_MOTIF_WM_HINTS", "_NET_FRAME_EXTENTS",
                              "_NET_WM_ALLOWED_ACTIONS", "_NET_WM_PING", "_NET_WM_STATE", "_NET_WM_STATE_FULLSCREEN",
                              "_NET_WM_STATE_HIDDEN", "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_COMBO",
                              "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WORKAREA", "_WIN_HINTS" })
        internAtom (connection, name, 0);

    return { x11, connection };
}

void closeVirtualDisplay (const VirtualDisplayConnection& display)
{
    using CloseDisplay = int (*) (void*);

    if (display.connection != nullptr)
        if (auto closeDisplay = reinterpret_cast<CloseDisplay> (dlsym (display.library, "XCloseDisplay")))
            closeDisplay (display.connection);
}

#if defined(BA_SANITIZER_BUILD)
/** The guard's own tests check that it counts, which its sanitizer-build stand-in never
    does (see support/RealtimeGuard.h): leave them out. */
void leaveOutTheRealtimeGuardsOwnTests()
{
    std::string filter = GTEST_FLAG_GET (filter);
    filter += filter.find ('-') == std::string::npos ? "-" : ":";
    filter += "RealtimeGuard*.*";
    GTEST_FLAG_SET (filter, filter);
}
#endif
} // namespace

#if defined(BA_SANITIZER_BUILD)
// Defaults for the sanitizers of a sanitizer build, read before main; the *_OPTIONS
// environment variables still override them.
extern "C" const char* __asan_default_options()
{
    return "check_initialization_order=1:detect_stack_use_after_return=1:strict_string_checks=1";
}

extern "C" const char* __ubsan_default_options()
{
    return "print_stacktrace=1";
}

extern "C" const char* __tsan_default_options()
{
    return "second_deadlock_stack=1:history_size=4";
}

// Faults of the libraries under the tests, not ours; each entry says what it hides.
extern "C" const char* __lsan_default_suppressions()
{
    // JUCE's OpenGL context on X11 never frees the visual glXGetVisualFromFBConfig returns.
    return "leak:XGetVisualInfo\n";
}

extern "C" const char* __tsan_default_suppressions()
{
    // JUCE's image cache looks at its timer outside its lock when images are added from
    // several threads at once; each then starts the same timer, under the timer's lock.
    return "race:juce::ImageCache::Pimpl::addImageToCache\n";
}

// Libraries stay loaded until the end, so that what a library that was unloaded leaked
// (Mesa's drivers, which the OpenGL tests load and unload) is still reachable from it and
// its functions have names in reports, instead of an unknown module.
extern "C" int dlclose (void*)
{
    return 0;
}
#endif

int main (int argc, char** argv)
{
    const auto home = makeTemporaryHome();
    pointHomeAt (home);
    const auto virtualDisplay = prepareVirtualDisplay();

    ::testing::InitGoogleTest (&argc, argv);
#if defined(BA_SANITIZER_BUILD)
    leaveOutTheRealtimeGuardsOwnTests();
#endif

    int result = 0;
    {
        const juce::ScopedJuceInitialiser_GUI juce;
        result = RUN_ALL_TESTS();
    }

    closeVirtualDisplay (virtualDisplay);

    std::error_code ignored;
    std::filesystem::remove_all (home, ignored);
    return result;
}

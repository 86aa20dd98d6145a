#include "Platform.h"

#include "ProductIdentity.h"

#include <cstdlib>
#include <memory>

#if JUCE_LINUX
 #include <linux/futex.h>
 #include <sys/syscall.h>
 #include <unistd.h>
 #include <ctime>
#endif

namespace BA::Platform
{
namespace
{
juce::File homeFolder()
{
    if (const char* home = std::getenv ("HOME"); home != nullptr && *home != 0)
        return juce::File (juce::String::fromUTF8 (home));

    return juce::File::getSpecialLocation (juce::File::userHomeDirectory);
}

/** An XDG base-directory variable, or the fallback when it is unset, empty or relative
    (the base-directory rules ignore relative paths). */
juce::File xdgFolder (const char* variable, const juce::File& fallback)
{
    if (const char* value = std::getenv (variable); value != nullptr)
    {
        const auto text = juce::String::fromUTF8 (value);
        if (juce::File::isAbsolutePath (text))
            return juce::File (text);
    }

    return fallback;
}
} // namespace

juce::File getApplicationDataFolder()
{
    return xdgFolder ("XDG_CONFIG_HOME", homeFolder().getChildFile (".config"));
}

juce::File getSettingsFolder()
{
    return getApplicationDataFolder().getChildFile (manufacturerName);
}

juce::Array<juce::File> getProgramDataFolders()
{
    juce::Array<juce::File> folders;
    folders.add (xdgFolder ("XDG_DATA_HOME", homeFolder().getChildFile (".local/share")).getChildFile (manufacturerName));

    juce::String dirs = "/usr/local/share:/usr/share";
    if (const char* value = std::getenv ("XDG_DATA_DIRS"); value != nullptr && *value != 0)
        dirs = juce::String::fromUTF8 (value);

    for (const auto& entry : juce::StringArray::fromTokens (dirs, ":", ""))
        if (juce::File::isAbsolutePath (entry))
            folders.addIfNotAlreadyThere (juce::File (entry).getChildFile (manufacturerName));

    return folders;
}

juce::File getDocumentsFolder()
{
    return juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
}

juce::File findProgramDataFile (const juce::String& relativePath)
{
    const auto folders = getProgramDataFolders();

    for (const auto& folder : folders)
        if (const auto file = folder.getChildFile (relativePath); file.existsAsFile())
            return file;

    return folders.isEmpty() ? juce::File() : folders.getFirst().getChildFile (relativePath);
}

bool openWithDefaultApplication (const juce::String& pathOrUrl)
{
    if (pathOrUrl.isEmpty())
        return false;

    // The path is one argument of an exec'd program: no shell ever sees it, so spaces,
    // quotes or ";" in a file name mean nothing but themselves.
    auto process = std::make_shared<juce::ChildProcess>();

    if (! process->start (juce::StringArray { "xdg-open", pathOrUrl }, 0))
        return false;

    // Wait for it on a thread of its own so that it does not linger as a zombie.
    juce::Thread::launch ([process] { process->waitForProcessToFinish (-1); });
    return true;
}

//==============================================================================
#if JUCE_LINUX
static_assert (sizeof (std::atomic<int>) == sizeof (int) && std::atomic<int>::is_always_lock_free,
               "the futex word is the atomic's int");

namespace
{
int* futexWord (std::atomic<int>& word) noexcept
{
    return reinterpret_cast<int*> (&word);
}
} // namespace

void WakeEvent::signal() noexcept
{
    // Sequentially consistent on both sides: either the waiter sees the flag before it
    // sleeps, or this thread sees it sleeping and wakes it.
    if (signalled.exchange (1) == 0 && sleeping.load() != 0)
        syscall (SYS_futex, futexWord (signalled), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

bool WakeEvent::wait (int timeoutMilliseconds) noexcept
{
    const auto now = []
    {
        timespec t {};
        clock_gettime (CLOCK_MONOTONIC, &t);
        return (juce::int64) t.tv_sec * 1000000000 + t.tv_nsec;
    };

    const auto deadline = now() + (juce::int64) juce::jmax (0, timeoutMilliseconds) * 1000000;

    for (;;)
    {
        if (signalled.exchange (0) != 0)
            return true;

        const auto remaining = deadline - now();

        if (remaining <= 0)
            return false;

        sleeping.store (1);

        // Sleeps only while the flag is still 0, checked atomically by the kernel. A
        // wake-up meant for an earlier wait may end the sleep early: the loop then
        // sleeps again for what is left.
        if (signalled.load() == 0)
        {
            const timespec timeout { (time_t) (remaining / 1000000000), (long) (remaining % 1000000000) };
            syscall (SYS_futex, futexWord (signalled), FUTEX_WAIT_PRIVATE, 0, &timeout, nullptr, 0);
        }

        sleeping.store (0);
    }
}
#else
void WakeEvent::signal() noexcept
{
    signalled.store (1);
}

bool WakeEvent::wait (int timeoutMilliseconds) noexcept
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) juce::jmax (0, timeoutMilliseconds);

    while (signalled.exchange (0) == 0)
    {
        if (juce::Time::getMillisecondCounter() >= deadline)
            return false;

        juce::Thread::sleep (1);
    }

    return true;
}
#endif
} // namespace BA::Platform

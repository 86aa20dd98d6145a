#include "Platform.h"

#include "ProductIdentity.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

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

//==============================================================================
// The freedesktop trash

/** A path as the .trashinfo "Path" key holds it: its UTF-8 bytes with everything but
    URL-safe characters and "/" percent-escaped. */
juce::String escapeTrashPath (const juce::String& path)
{
    juce::String escaped;

    for (const auto* p = path.toRawUTF8(); *p != 0; ++p)
    {
        const auto c = (unsigned char) *p;

        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
            || juce::String ("/-_.!~*'()").containsChar ((juce::juce_wchar) c))
            escaped << (char) c;
        else
            escaped << '%' << juce::String::toHexString ((int) c).paddedLeft ('0', 2).toUpperCase();
    }

    return escaped;
}

juce::String deletionDate()
{
    const auto now = std::time (nullptr);
    std::tm local {};
    localtime_r (&now, &local);
    char text[32] {};
    std::strftime (text, sizeof (text), "%Y-%m-%dT%H:%M:%S", &local);
    return text;
}

bool isRealFolder (const juce::String& path)
{
    struct stat info {};
    return lstat (path.toRawUTF8(), &info) == 0 && S_ISDIR (info.st_mode);
}

bool makePrivateFolder (const juce::String& path)
{
    return (mkdir (path.toRawUTF8(), 0700) == 0 || errno == EEXIST) && isRealFolder (path);
}

enum class TrashResult
{
    moved,
    otherFileSystem,
    failed
};

/** Moves the item into one trash folder. The .trashinfo is created first and exclusively,
    which reserves the name against other programs trashing at the same moment; it is
    removed again when the move fails. recordedPath is what "Path" says: absolute for the
    home trash, relative to the top of the file system for a file system's own trash. */
TrashResult moveIntoTrash (const juce::File& item, const juce::String& trash, const juce::String& recordedPath)
{
    const auto files = trash + "/files", info = trash + "/info";

    if (! makePrivateFolder (trash) || ! makePrivateFolder (files) || ! makePrivateFolder (info))
        return TrashResult::failed;

    const auto stem = item.getFileNameWithoutExtension(), extension = item.getFileExtension();
    const auto text = "[Trash Info]\nPath=" + escapeTrashPath (recordedPath) + "\nDeletionDate=" + deletionDate() + "\n";

    for (int attempt = 1; attempt <= 10000; ++attempt)
    {
        const auto name = attempt == 1 ? item.getFileName() : stem + " " + juce::String (attempt) + extension;
        const auto infoPath = info + "/" + name + ".trashinfo";
        const auto target = files + "/" + name;
        const auto fd = open (infoPath.toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL, 0600);

        if (fd < 0)
        {
            if (errno == EEXIST)
                continue;

            return TrashResult::failed;
        }

        struct stat existing {};
        const auto nameTaken = lstat (target.toRawUTF8(), &existing) == 0;
        const auto written = ! nameTaken && write (fd, text.toRawUTF8(), text.getNumBytesAsUTF8()) == (ssize_t) text.getNumBytesAsUTF8();
        const auto closed = close (fd) == 0;

        if (nameTaken)
        {
            unlink (infoPath.toRawUTF8());
            continue;
        }

        if (written && closed && rename (item.getFullPathName().toRawUTF8(), target.toRawUTF8()) == 0)
            return TrashResult::moved;

        const auto error = errno;
        unlink (infoPath.toRawUTF8());
        return written && closed && error == EXDEV ? TrashResult::otherFileSystem : TrashResult::failed;
    }

    return TrashResult::failed;
}

/** The top folder of the file system that holds the item: the last folder upwards from it
    on the same device. */
juce::File topFolderOf (const juce::File& item)
{
    struct stat info {};
    auto folder = item.getParentDirectory();

    if (stat (folder.getFullPathName().toRawUTF8(), &info) != 0)
        return {};

    const auto device = info.st_dev;

    for (;;)
    {
        const auto parent = folder.getParentDirectory();

        if (parent == folder || stat (parent.getFullPathName().toRawUTF8(), &info) != 0 || info.st_dev != device)
            return folder;

        folder = parent;
    }
}

bool moveToFileSystemTrash (const juce::File& item)
{
    const auto top = topFolderOf (item);

    if (top == juce::File())
        return false;

    const auto uid = juce::String ((juce::int64) getuid());
    const auto relative = item.getRelativePathFrom (top);

    // An administrator's shared .Trash counts only as a real, sticky folder; never a link.
    const auto shared = top.getChildFile (".Trash").getFullPathName();
    struct stat info {};

    if (lstat (shared.toRawUTF8(), &info) == 0 && S_ISDIR (info.st_mode) && (info.st_mode & S_ISVTX) != 0)
        if (moveIntoTrash (item, shared + "/" + uid, relative) == TrashResult::moved)
            return true;

    return moveIntoTrash (item, top.getChildFile (".Trash-" + uid).getFullPathName(), relative) == TrashResult::moved;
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

juce::File getTrashFolder()
{
    return xdgFolder ("XDG_DATA_HOME", homeFolder().getChildFile (".local/share")).getChildFile ("Trash");
}

bool moveToTrash (const juce::File& item)
{
    struct stat info {};

    if (item == juce::File() || lstat (item.getFullPathName().toRawUTF8(), &info) != 0)
        return false;

    const auto trash = getTrashFolder();

    // The home trash's parent folders are the user's own and may be missing yet.
    trash.getParentDirectory().createDirectory();

    switch (moveIntoTrash (item, trash.getFullPathName(), item.getFullPathName()))
    {
        case TrashResult::moved: return true;
        case TrashResult::otherFileSystem: return moveToFileSystemTrash (item);
        case TrashResult::failed: break;
    }

    return false;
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

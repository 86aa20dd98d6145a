#pragma once

#include <juce_core/juce_core.h>

#include <atomic>

namespace BA::Platform
{
/** The per-user application-data folder: $XDG_CONFIG_HOME, or ~/.config. */
juce::File getApplicationDataFolder();

/** The maker's folder in the application data, where the settings files live. */
juce::File getSettingsFolder();

/** The folders that stand for the maker's folder under the program files, in search
    order: $XDG_DATA_HOME/Brantel Audio (default ~/.local/share), then each
    $XDG_DATA_DIRS entry + /Brantel Audio. */
juce::Array<juce::File> getProgramDataFolders();

/** The user's documents folder. */
juce::File getDocumentsFolder();

/** The first existing file at this path below one of the program-data folders, in their
    search order; a file that does not exist when there is none. */
juce::File findProgramDataFile (const juce::String& relativePath);

/** The user's trash: $XDG_DATA_HOME/Trash (default ~/.local/share/Trash). */
juce::File getTrashFolder();

/** Moves a file or a folder (a symbolic link as the link itself) to the freedesktop trash:
    the item goes to files/ of the trash and a .trashinfo file of the same name in info/
    records where it came from and when, so that a file manager can restore it. An item on
    another file system than the user's trash goes to that file system's own trash
    ($topdir/.Trash/$uid, or $topdir/.Trash-$uid). Returns whether the item is in the trash
    now; when not, it is left where it was and no .trashinfo remains. */
bool moveToTrash (const juce::File& item);

/** Opens a file or a web page with the user's default application: xdg-open, started
    with the path as its one argument, never through a shell. Returns whether it started;
    what the application then does is not reported. */
bool openWithDefaultApplication (const juce::String& pathOrUrl);
inline bool openWithDefaultApplication (const juce::File& file) { return openWithDefaultApplication (file.getFullPathName()); }

/** An auto-reset event with one waiting thread that any thread, a real-time one
    included, may signal: signalling never locks, allocates or waits. (JUCE's
    WaitableEvent takes a mutex to signal, which an audio thread must not.)

    On Linux it is a futex: signal() is one atomic exchange, plus one wake-up system
    call (which does not block) only when the waiter is asleep. Elsewhere the waiter
    polls the flag in 1 ms sleeps.
*/
class WakeEvent
{
public:
    /** Any thread: wakes the waiter, or lets its next wait return at once. */
    void signal() noexcept;

    /** The waiting thread: returns true when signalled (clearing the signal), false
        once the time-out has passed without a signal. */
    bool wait (int timeoutMilliseconds) noexcept;

private:
    std::atomic<int> signalled { 0 };
    std::atomic<int> sleeping { 0 };
};
} // namespace BA::Platform

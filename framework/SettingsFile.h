#pragma once

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include <chrono>

namespace BA
{
/**
    A product's per-user settings file: a PropertySet kept in a file that several
    instances of the product, in one process or in several, share without erasing
    each other's keys.

    The interface follows juce::PropertiesFile. The file lives in the per-user
    application-data folder (on Linux $XDG_CONFIG_HOME, default ~/.config), sub-folder
    Options::folderName, named applicationName + filenameSuffix. It is written in the
    storage format of the options; XML files are byte for byte what PropertiesFile
    writes, and both XML and JUCE's two binary formats are read.

    Saving merges rather than overwrites: under a lock that excludes other processes
    and other instances in this process, the file is read again, only the keys this
    instance set or removed since it last read or wrote the file are applied to it,
    and the result replaces the file atomically (temporary file + rename). Keys
    another instance wrote meanwhile are kept, and this instance picks them up.

    The replacement keeps what the user made of the file: a symbolic link stays a link
    and its target gets the changes; the file keeps its mode. Temporary files that
    processes which ended left behind (a crash between writing one and the rename) are
    removed by the next save. A save never waits for the lock: when another writer holds
    it, the save fails and is tried again from the timer shortly after. Only the save at
    destruction, the last chance, waits a moment for a writer to finish.

    A missing, empty, unreadable or malformed file gives empty settings and stays
    untouched until this instance changes a key. A read error that may pass (an I/O
    error, no file descriptors left) fails the save instead, so that a file whose
    content is probably fine is never replaced by this instance's keys alone. A failed
    save keeps the changes pending; the next change, an explicit save or the destructor
    tries again.

    Changes are saved Options::millisecondsBeforeSaving after the last change, on a
    timer of the message thread (0 saves at once, a negative value only on save() and
    at destruction), and at destruction. Use it on the message thread.

    Options::commonToAllUsers and Options::processLock are not used: the file is
    always per user and the class brings its own lock.
*/
class SettingsFile : public juce::PropertySet,
                     public juce::ChangeBroadcaster,
                     private juce::Timer
{
public:
    using Options = juce::PropertiesFile::Options;

    /** Opens the settings file at the location the options give (see getDefaultFile). */
    explicit SettingsFile (const Options& options);

    /** Opens a settings file at an explicit location; the options' name, suffix and
        folder are not used to find it. */
    SettingsFile (const juce::File& file, const Options& options);

    /** Saves pending changes. */
    ~SettingsFile() override;

    /** Where the options put the file: <application data>/<folderName>/<applicationName>
        with the suffix. An empty application name gives no file. */
    static juce::File getDefaultFile (const Options& options);

    const juce::File& getFile() const noexcept       { return file; }
    const Options& getOptions() const noexcept       { return options; }

    /** False when the file existed but could not be read or parsed when it was last
        read; the settings are then empty and the file is left alone until a change. */
    bool isValidFile() const noexcept;

    /** Merges this instance's changes into the file. Returns true when the file now
        holds them (or there was nothing to write); false when saving is disabled, the
        lock is held by another writer (the timer then tries again shortly) or the file
        could not be written, in which case the changes stay pending. */
    bool save();

    /** Saves only when there are pending changes; true when nothing is left pending. */
    bool saveIfNeeded();

    bool needsToBeSaved() const;
    void setNeedsToBeSaved (bool needsToBeSaved);

    /** Reads the file again: keys of other instances are taken over, and changes of
        this instance that are not saved yet stay on top (and pending). Returns false
        when an existing file could not be read. */
    bool reload();

protected:
    void propertyChanged() override;

private:
    enum class ReadResult
    {
        missing,
        ok,
        unreadable, // never will be: malformed, no permission ... (counts as empty)
        ioError     // might be on a later try: the content may be fine
    };

    enum class SaveResult
    {
        saved,
        lockBusy, // another writer is saving: try again soon
        failed    // disabled, no file, unwritable, a read error: the next change tries again
    };

    static constexpr int lockRetryMilliseconds = 200;
    static constexpr std::chrono::milliseconds lastSavePatience { 500 };

    void timerCallback() override;
    SaveResult attemptSave (std::chrono::milliseconds patience);

    ReadResult readFile (juce::StringPairArray& into) const;
    bool writeFile (const juce::StringPairArray& values) const;
    juce::MemoryBlock serialise (const juce::StringPairArray& values) const;

    /** this instance's changes since the snapshot, applied on top of base */
    void applyLocalChanges (juce::StringPairArray& base);
    bool hasLocalChanges();
    void adopt (const juce::StringPairArray& values);

    const juce::File file;
    const Options options;
    juce::StringPairArray snapshot; // the file's content as last read or written
    bool needsWriting = false;
    bool loadedOk = true;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SettingsFile)
};
} // namespace BA

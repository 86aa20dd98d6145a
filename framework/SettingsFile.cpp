#include "SettingsFile.h"

#include "Platform.h"
#include "ProductIdentity.h"
#include "XmlReading.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <mutex>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace BA
{
namespace
{
// JUCE's properties-file formats, so files stay readable by juce::PropertiesFile and back.
constexpr auto fileTag = "PROPERTIES";
constexpr auto valueTag = "VALUE";
constexpr auto nameAttribute = "name";
constexpr auto valueAttribute = "val";
const auto magicNumber = (int) juce::ByteOrder::makeInt ('P', 'R', 'O', 'P');
const auto magicNumberCompressed = (int) juce::ByteOrder::makeInt ('C', 'P', 'R', 'P');

/** Serialises the saves of every settings file of this process. flock() already
    excludes two descriptors of one process, but where it is emulated with fcntl locks
    (NFS) it does not, so the process keeps its own writers apart as well. */
std::mutex& saveMutex()
{
    static std::mutex mutex;
    return mutex;
}

/** An exclusive flock() on a lock file beside the settings file, held for its lifetime.
    A lock file of its own (rather than the settings file) because the settings file is
    replaced by rename on every save.

    A writer holds the lock only for one read and one small write, so the lock is tried,
    not waited for: a holder that is stuck (a process stopped in the middle of its save)
    must not stall the message thread. The caller retries later; only the last save, at
    destruction, waits for a moment. */
class ScopedFileLock
{
public:
    ScopedFileLock (const juce::File& lockFile, std::chrono::milliseconds patience)
    {
        fd = ::open (lockFile.getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);

        if (fd < 0)
            return;

        const auto deadline = std::chrono::steady_clock::now() + patience;

        for (;;)
        {
            if (::flock (fd, LOCK_EX | LOCK_NB) == 0)
            {
                locked = true;
                return;
            }

            const auto error = errno;

            // A file system without flock() support: the merge still keeps other
            // instances' keys except in a simultaneous save, which beats never saving.
            if (error == ENOLCK || error == EOPNOTSUPP || error == ENOSYS)
            {
                locked = true;
                return;
            }

            if (error == EINTR)
                continue;

            if (error != EWOULDBLOCK || std::chrono::steady_clock::now() >= deadline)
                break;

            juce::Thread::sleep (2);
        }

        busy = true;
        ::close (fd);
        fd = -1;
    }

    ~ScopedFileLock()
    {
        if (fd >= 0)
            ::close (fd); // closing the last descriptor releases the flock
    }

    bool isLocked() const noexcept { return locked; }

    /** Another writer holds the lock: worth trying again soon. */
    bool isBusy() const noexcept { return busy; }

private:
    int fd = -1;
    bool locked = false;
    bool busy = false;

    JUCE_DECLARE_NON_COPYABLE (ScopedFileLock)
};

juce::File lockFileFor (const juce::File& settingsFile)
{
    return settingsFile.getSiblingFile (settingsFile.getFileName() + ".lock");
}

enum class RawRead
{
    missing,
    ok,
    refused, // will not be read however often it is tried (no permission, a folder ...)
    failed   // an error that may pass (I/O error, out of descriptors or memory)
};

RawRead classifyReadError (int error)
{
    switch (error)
    {
        case ENOENT:
        case ENOTDIR:
            return RawRead::missing;

        case EIO:
        case EMFILE:
        case ENFILE:
        case ENOMEM:
        case ENOBUFS:
        case EAGAIN:
        case ESTALE:
            return RawRead::failed;

        default:
            return RawRead::refused;
    }
}

RawRead readWholeFile (const juce::File& file, juce::MemoryBlock& data)
{
    const auto fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);

    if (fd < 0)
        return classifyReadError (errno);

    char buffer[8192];

    for (;;)
    {
        const auto numRead = ::read (fd, buffer, sizeof (buffer));

        if (numRead == 0)
            break;

        if (numRead < 0)
        {
            if (errno == EINTR)
                continue;

            const auto result = classifyReadError (errno);
            ::close (fd);
            return result == RawRead::missing ? RawRead::refused : result;
        }

        data.append (buffer, (size_t) numRead);
    }

    ::close (fd);
    return RawRead::ok;
}

bool readBinaryValues (juce::InputStream& input, juce::StringPairArray& into)
{
    juce::BufferedInputStream in (input, 2048);

    for (auto numValues = in.readInt(); --numValues >= 0 && ! in.isExhausted();)
    {
        const auto key = in.readString();
        const auto value = in.readString();

        if (key.isNotEmpty())
            into.set (key, value);
    }

    return true;
}

bool writeBinaryValues (juce::OutputStream& out, const juce::StringPairArray& values)
{
    if (! out.writeInt (values.size()))
        return false;

    for (int i = 0; i < values.size(); ++i)
        if (! out.writeString (values.getAllKeys()[i]) || ! out.writeString (values.getAllValues()[i]))
            return false;

    return true;
}

/** The file a save replaces: the one a symbolic link (or a chain of them) finally names,
    so that the link stays and its target gets the changes; the path itself when it is no
    link. The target need not exist yet. Null when the links loop or go too deep. */
juce::File resolveLinks (const juce::File& path)
{
    auto current = path;

    for (int hops = 0; hops < 40; ++hops) // as many as the kernel follows
    {
        struct stat info;

        if (::lstat (current.getFullPathName().toRawUTF8(), &info) != 0 || ! S_ISLNK (info.st_mode))
            return current;

        char target[PATH_MAX];
        const auto length = ::readlink (current.getFullPathName().toRawUTF8(), target, sizeof (target) - 1);

        if (length < 0)
            return {};

        const auto text = juce::String::fromUTF8 (target, (int) length);

        if (juce::File::isAbsolutePath (text))
        {
            current = juce::File (text);
            continue;
        }

        // A relative target counts from the link's folder as the kernel sees it, so
        // ".." in it leaves the folder's real parent, not the parent in the path.
        char folder[PATH_MAX];

        if (::realpath (current.getParentDirectory().getFullPathName().toRawUTF8(), folder) == nullptr)
            return {};

        current = juce::File (juce::String::fromUTF8 (folder)).getChildFile (text);
    }

    return {};
}

/** Temporary files of the settings file are ".<name>.tmp-<pid>-<n>" beside it. */
juce::String temporaryPrefixFor (const juce::File& target)
{
    return "." + target.getFileName() + ".tmp-";
}

/** Removes the temporary files of the settings file that no save is writing any more: those
    of processes that have ended (a crash between creating one and renaming it). Called
    with the lock held, so no other save of this process, nor of any process that honours
    the lock, is between the two steps. */
void removeLeftoverTemporaryFiles (const juce::File& target)
{
    const auto prefix = temporaryPrefixFor (target);

    for (const auto& entry : juce::RangedDirectoryIterator (target.getParentDirectory(), false, "*", juce::File::findFiles))
    {
        const auto name = entry.getFile().getFileName();

        if (! name.startsWith (prefix))
            continue;

        const auto pidText = name.substring (prefix.length()).upToFirstOccurrenceOf ("-", false, false);
        const auto pid = (pid_t) pidText.getLargeIntValue();

        if (pidText.isEmpty() || ! pidText.containsOnly ("0123456789") || pid <= 0)
            continue;

        if (pid == ::getpid() || (::kill (pid, 0) != 0 && errno == ESRCH))
            ::unlink (entry.getFile().getFullPathName().toRawUTF8());
    }
}

/** Writes the bytes to a new file beside the target and renames it over the target, so
    that a reader sees either the old or the new file, never a half-written one. The new
    file gets the mode of the file it replaces. */
bool replaceFileAtomically (const juce::File& target, const juce::MemoryBlock& bytes)
{
    static std::atomic<unsigned int> counter { 0 };

    const auto tempFile = target.getSiblingFile (temporaryPrefixFor (target) + juce::String ((int) ::getpid()) + "-"
                                                 + juce::String (counter++));
    const auto tempPath = tempFile.getFullPathName();

    const auto fd = ::open (tempPath.toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);

    if (fd < 0)
        return false;

    auto ok = true;

    // A user who made the file private (or read-only) keeps it so.
    struct stat existing;

    if (::stat (target.getFullPathName().toRawUTF8(), &existing) == 0)
        ok = ::fchmod (fd, existing.st_mode & 07777) == 0;

    auto* data = static_cast<const char*> (bytes.getData());
    auto remaining = bytes.getSize();

    while (ok && remaining > 0)
    {
        const auto written = ::write (fd, data, remaining);

        if (written < 0)
        {
            ok = (errno == EINTR);
            continue;
        }

        data += written;
        remaining -= (size_t) written;
    }

    // Without fsync a crash after the rename could leave an empty file behind.
    ok = ok && ::fsync (fd) == 0;
    ok = (::close (fd) == 0) && ok;
    ok = ok && ::rename (tempPath.toRawUTF8(), target.getFullPathName().toRawUTF8()) == 0;

    if (! ok)
        ::unlink (tempPath.toRawUTF8());

    return ok;
}
} // namespace

//==============================================================================
SettingsFile::SettingsFile (const Options& o)
    : SettingsFile (getDefaultFile (o), o)
{
}

SettingsFile::SettingsFile (const juce::File& f, const Options& o)
    : juce::PropertySet (o.ignoreCaseOfKeyNames),
      file (f),
      options (o),
      snapshot (o.ignoreCaseOfKeyNames)
{
    // Reading needs no lock: writers replace the file by rename, so it is always whole.
    const auto result = readFile (snapshot);
    loadedOk = result == ReadResult::ok || result == ReadResult::missing;
    getAllProperties() = snapshot;
}

SettingsFile::~SettingsFile()
{
    stopTimer();

    // The last chance to write the changes: worth waiting a moment for another writer
    // to finish its save, but not for one that is stuck.
    const juce::ScopedLock sl (getLock());

    if (needsWriting)
        attemptSave (lastSavePatience);
}

juce::File SettingsFile::getDefaultFile (const Options& o)
{
    const auto name = juce::File::createLegalFileName (o.applicationName);

    // The application name must be a plain file name; anything else is a caller's slip.
    jassert (name == o.applicationName);

    if (name.isEmpty())
        return {};

    auto folder = Platform::getSettingsFolder();

    if (o.folderName.isNotEmpty() && o.folderName != juce::String (manufacturerName))
        folder = Platform::getApplicationDataFolder().getChildFile (o.folderName);

    if (o.filenameSuffix.startsWithChar ('.'))
        return folder.getChildFile (name).withFileExtension (o.filenameSuffix);

    return folder.getChildFile (o.filenameSuffix.isEmpty() ? name : name + "." + o.filenameSuffix);
}

bool SettingsFile::isValidFile() const noexcept
{
    const juce::ScopedLock sl (getLock());
    return loadedOk;
}

//==============================================================================
bool SettingsFile::save()
{
    const juce::ScopedLock sl (getLock());
    const auto result = attemptSave (std::chrono::milliseconds (0));

    // Another writer is in the middle of its save: try again shortly, from the timer,
    // rather than wait for it here on the message thread. (A caller on another thread
    // retries as it sees fit: timers belong to the message thread.)
    if (result == SaveResult::lockBusy && juce::MessageManager::existsAndIsCurrentThread())
        startTimer (lockRetryMilliseconds);

    return result == SaveResult::saved;
}

SettingsFile::SaveResult SettingsFile::attemptSave (std::chrono::milliseconds patience)
{
    const juce::ScopedLock sl (getLock());

    stopTimer();

    if (options.doNotSave || file == juce::File())
        return SaveResult::failed;

    juce::StringPairArray merged (options.ignoreCaseOfKeyNames);

    // Nothing of ours to write: leave the file alone (even an unreadable one) and only
    // catch up with what other instances wrote.
    if (! hasLocalChanges())
    {
        const auto result = readFile (merged);

        if (result != ReadResult::ioError)
        {
            loadedOk = result != ReadResult::unreadable;
            adopt (merged);
        }

        needsWriting = false;
        return SaveResult::saved;
    }

    if (file.isDirectory() || ! file.getParentDirectory().createDirectory().wasOk())
        return SaveResult::failed;

    // A settings file that is a symbolic link stays one: its target is replaced.
    const auto target = resolveLinks (file);

    if (target == juce::File() || target.isDirectory())
        return SaveResult::failed;

    const auto deadline = std::chrono::steady_clock::now() + patience;
    std::unique_lock<std::mutex> inProcess (saveMutex(), std::defer_lock);

    while (! inProcess.try_lock())
    {
        if (std::chrono::steady_clock::now() >= deadline)
            return SaveResult::lockBusy;

        juce::Thread::sleep (1);
    }

    const auto patienceLeft = std::chrono::duration_cast<std::chrono::milliseconds> (deadline - std::chrono::steady_clock::now());
    const ScopedFileLock interProcess (lockFileFor (target), std::max (patienceLeft, std::chrono::milliseconds (0)));

    if (! interProcess.isLocked())
        return interProcess.isBusy() ? SaveResult::lockBusy : SaveResult::failed;

    removeLeftoverTemporaryFiles (target);

    // Content that can never be read counts as empty: our keys go on top of nothing.
    // An error that may pass must not cost other instances their keys: try again later.
    if (readFile (merged) == ReadResult::ioError)
        return SaveResult::failed;

    applyLocalChanges (merged);

    if (! replaceFileAtomically (target, serialise (merged)))
        return SaveResult::failed;

    loadedOk = true;
    adopt (merged);
    needsWriting = false;
    return SaveResult::saved;
}

bool SettingsFile::saveIfNeeded()
{
    const juce::ScopedLock sl (getLock());
    return (! needsWriting) || save();
}

bool SettingsFile::needsToBeSaved() const
{
    const juce::ScopedLock sl (getLock());
    return needsWriting;
}

void SettingsFile::setNeedsToBeSaved (bool shouldBeSaved)
{
    const juce::ScopedLock sl (getLock());
    needsWriting = shouldBeSaved;
}

bool SettingsFile::reload()
{
    const juce::ScopedLock sl (getLock());

    juce::StringPairArray onDisk (options.ignoreCaseOfKeyNames);
    const auto result = readFile (onDisk);

    // keep what we have rather than show empty settings for a passing error
    if (result == ReadResult::ioError)
        return false;

    loadedOk = result != ReadResult::unreadable;

    auto merged = onDisk;
    applyLocalChanges (merged);

    if (getAllProperties() != merged)
    {
        getAllProperties() = merged;
        sendChangeMessage();
    }

    snapshot = onDisk;
    return loadedOk;
}

//==============================================================================
void SettingsFile::propertyChanged()
{
    needsWriting = true;
    sendChangeMessage();

    if (options.millisecondsBeforeSaving > 0)
        startTimer (options.millisecondsBeforeSaving); // restarts the wait on every change
    else if (options.millisecondsBeforeSaving == 0)
        saveIfNeeded();
}

void SettingsFile::timerCallback()
{
    saveIfNeeded();
}

//==============================================================================
bool SettingsFile::hasLocalChanges()
{
    const auto& current = getAllProperties();
    const auto ignoreCase = options.ignoreCaseOfKeyNames;

    for (int i = 0; i < current.size(); ++i)
    {
        const auto index = snapshot.getAllKeys().indexOf (current.getAllKeys()[i], ignoreCase);

        if (index < 0 || snapshot.getAllValues()[index] != current.getAllValues()[i])
            return true;
    }

    for (const auto& key : snapshot.getAllKeys())
        if (! current.containsKey (key))
            return true;

    return false;
}

void SettingsFile::applyLocalChanges (juce::StringPairArray& base)
{
    const auto& current = getAllProperties();
    const auto ignoreCase = options.ignoreCaseOfKeyNames;

    for (int i = 0; i < current.size(); ++i)
    {
        const auto& key = current.getAllKeys()[i];
        const auto& value = current.getAllValues()[i];
        const auto index = snapshot.getAllKeys().indexOf (key, ignoreCase);

        if (index < 0 || snapshot.getAllValues()[index] != value)
            base.set (key, value);
    }

    for (const auto& key : snapshot.getAllKeys())
        if (! current.containsKey (key))
            base.remove (juce::StringRef (key));
}

void SettingsFile::adopt (const juce::StringPairArray& values)
{
    snapshot = values;

    if (getAllProperties() != values)
    {
        getAllProperties() = values;
        sendChangeMessage();
    }
}

//==============================================================================
SettingsFile::ReadResult SettingsFile::readFile (juce::StringPairArray& into) const
{
    into.clear();

    if (file == juce::File() || ! file.exists())
        return ReadResult::missing;

    juce::MemoryBlock data;

    switch (readWholeFile (file, data))
    {
        case RawRead::missing:  return ReadResult::missing;
        case RawRead::failed:   return ReadResult::ioError;
        case RawRead::refused:  return ReadResult::unreadable;
        case RawRead::ok:       break;
    }

    if (data.getSize() >= 4)
    {
        const auto magic = (int) juce::ByteOrder::littleEndianInt (data.getData());

        if (magic == magicNumber || magic == magicNumberCompressed)
        {
            juce::MemoryInputStream body (data.begin() + 4, data.getSize() - 4, false);

            if (magic == magicNumber)
                return readBinaryValues (body, into) ? ReadResult::ok : ReadResult::unreadable;

            juce::GZIPDecompressorInputStream unzipped (body);
            return readBinaryValues (unzipped, into) ? ReadResult::ok : ReadResult::unreadable;
        }
    }

    const auto text = juce::String::createStringFromData (data.getData(), (int) data.getSize());
    const auto doc = parseCompleteXml (text);

    if (doc == nullptr || ! doc->hasTagName (fileTag))
        return ReadResult::unreadable;

    for (auto* e : doc->getChildWithTagNameIterator (valueTag))
    {
        const auto name = e->getStringAttribute (nameAttribute);

        if (name.isNotEmpty())
            into.set (name, e->getFirstChildElement() != nullptr
                                ? e->getFirstChildElement()->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader())
                                : e->getStringAttribute (valueAttribute));
    }

    return ReadResult::ok;
}

juce::MemoryBlock SettingsFile::serialise (const juce::StringPairArray& values) const
{
    juce::MemoryOutputStream out;

    if (options.storageFormat == juce::PropertiesFile::storeAsXML)
    {
        juce::XmlElement doc (fileTag);

        for (int i = 0; i < values.size(); ++i)
        {
            auto* e = doc.createNewChildElement (valueTag);
            e->setAttribute (nameAttribute, values.getAllKeys()[i]);

            // a value that reads as XML is kept as an element (the MIDI maps)
            if (auto child = parseCompleteXml (values.getAllValues()[i]))
                e->addChildElement (child.release());
            else
                e->setAttribute (valueAttribute, values.getAllValues()[i]);
        }

        doc.writeTo (out, {});
    }
    else if (options.storageFormat == juce::PropertiesFile::storeAsCompressedBinary)
    {
        out.writeInt (magicNumberCompressed);
        juce::GZIPCompressorOutputStream zipped (out, 9);
        writeBinaryValues (zipped, values);
    }
    else
    {
        out.writeInt (magicNumber);
        writeBinaryValues (out, values);
    }

    return out.getMemoryBlock();
}
} // namespace BA

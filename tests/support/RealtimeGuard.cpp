// Interposes the allocator, the pthread locks and the common blocking calls for the whole
// test program, counting only on threads that hold a RealtimeGuard. Forwarding goes to
// glibc's own entry points.
#include "RealtimeGuard.h"

#if ! BA_REALTIME_GUARD_AVAILABLE
// Sanitizer builds: the sanitizers interpose the same functions, so nothing is interposed
// here. The stand-in counts nothing and marks the test that arms it as skipped, so that a
// real-time check never passes for want of counting; the rest of the test still runs
// under the sanitizer.
#include <gtest/gtest.h>

#include <atomic>

namespace
{
// GTEST_SKIP expands to a return statement, which a constructor cannot use, so it sits in a void
// function of its own. The return leaves just this helper, and the test body that armed the guard
// carries on.
void skipTheRealtimeChecks()
{
    GTEST_SKIP() << "the allocation guard is left out of sanitizer builds";
}
} // namespace

namespace BA::Test
{
RealtimeGuard::RealtimeGuard() noexcept
    : allocationsAtStart (0), locksAtStart (0), deallocationsAtStart (0), otherLocksAtStart (0),
      blockingCallsAtStart (0), eventsAtStart (0)
{
    // once per test, whichever thread arms the guard
    static std::atomic<const ::testing::TestInfo*> lastSkipped { nullptr };
    // Null while no test is running, for instance when a guard is armed during static
    // initialisation; there is then nothing to mark as skipped.
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();

    // exchange stores this test and hands back the one before it in a single step, so of several
    // guards armed in one test, even on several threads, one reports the skip. With three guards
    // in test A, the first exchange returns another value and skips; the next two return A and do
    // nothing.
    if (test != nullptr && lastSkipped.exchange (test) != test)
        skipTheRealtimeChecks();
}

RealtimeGuard::~RealtimeGuard() = default;

// The zeros let comparisons such as EXPECT_EQ (guard.getAllocations(), 0u) hold, so the rest of
// the test can run on.
size_t RealtimeGuard::getAllocations() const noexcept { return 0; }
size_t RealtimeGuard::getMutexLocks() const noexcept { return 0; }
size_t RealtimeGuard::getDeallocations() const noexcept { return 0; }
size_t RealtimeGuard::getLocks() const noexcept { return 0; }
size_t RealtimeGuard::getBlockingCalls() const noexcept { return 0; }
size_t RealtimeGuard::getViolations() const noexcept { return 0; }
// Reports nothing copied and leaves the caller's array untouched, so callers must go by the
// returned count.
size_t RealtimeGuard::copyEvents (Event*, size_t) const noexcept { return 0; }
std::string RealtimeGuard::describe (const Event&) { return {}; }
} // namespace BA::Test

#else

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <poll.h>
#include <pthread.h>
#include <semaphore.h>
#include <sys/select.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

// Entry points that glibc exports beside the public names. Forwarding to them needs no dlsym
// look-up, which matters because dlsym may allocate and would then come back into the hook that is
// waiting for it.
extern "C"
{
void* __libc_malloc (size_t);
void* __libc_calloc (size_t, size_t);
void* __libc_realloc (void*, size_t);
void* __libc_memalign (size_t, size_t);
void __libc_free (void*);
}

namespace
{
using Kind = BA::Test::RealtimeGuard::Kind;
using Event = BA::Test::RealtimeGuard::Event;

// Constant-initialised, so reading them never allocates, even inside malloc.
thread_local int armedDepth = 0;
// Running totals for the thread. They only ever grow: a guard notes their values when it starts
// and reports the difference, which is what lets guards nest.
thread_local size_t allocationCount = 0;
// Fed by pthread_mutex_lock and pthread_mutex_trylock alone, the two that getMutexLocks() promises
// to count.
thread_local size_t lockCount = 0;
thread_local size_t deallocationCount = 0;
// Timed and clocked mutex locks and all read-write locks. Kept apart from lockCount so that
// getMutexLocks() leaves them out while getLocks() can add them.
thread_local size_t otherLockCount = 0;
thread_local size_t blockingCallCount = 0;

// The first events since the outermost guard started, with their call stacks.
constexpr size_t eventCapacity = 64;
// Fixed storage per thread, so that recording an event needs no heap and no lock.
thread_local Event events[eventCapacity];
// Goes on counting past eventCapacity, so it may be larger than the number of entries stored;
// whoever reads events must check both limits.
thread_local size_t eventsRecorded = 0;

// Set while an event is being recorded: the unwinder may lock or allocate, and
// that is the guard's own doing, not the checked code's.
thread_local bool recording = false;

// True while at least one guard is alive on this thread and no event is being recorded. Both flags
// are thread-local, so a guard on one thread has no effect on calls made by another.
inline bool isCounting() noexcept
{
    return armedDepth > 0 && ! recording;
}

// Not inlined, so that every recorded stack starts with exactly two frames of the
// guard's own: this function and the intercepted function.
__attribute__ ((noinline)) void record (Kind kind, const char* function, size_t bytes) noexcept
{
    // Must be set before backtrace is called: a malloc or lock inside the unwinder would otherwise
    // enter a hook, be counted and call record again.
    recording = true;

    // Once the table is full the earliest events are kept and later ones are just numbered. The
    // counter behind the hook has already gone up, so the totals stay exact.
    if (eventsRecorded < eventCapacity)
    {
        auto& event = events[eventsRecorded];
        event.kind = kind;
        // Stores the pointer, not the text. The hooks pass string literals, which outlive every
        // event.
        event.function = function;
        event.bytes = bytes;
        event.numFrames = backtrace (event.frames, BA::Test::RealtimeGuard::maxFrames);
    }

    ++eventsRecorded;
    recording = false;
}

// Each hook calls record itself (never through a helper), so that the frame count
// that describe() skips is the same for every event.
#define BA_REALTIME_EVENT(counter, kind, function, bytes) \
    if (isCounting())                                     \
    {                                                     \
        ++counter;                                        \
        record (kind, function, bytes);                   \
    }

//==============================================================================
// The real functions behind the interposed ones.
using MutexFunction = int (*) (pthread_mutex_t*);
using RwLockFunction = int (*) (pthread_rwlock_t*);

// One pointer per interposed function that is forwarded through a look-up. Null means not looked
// up yet, which resolve() and get() rely on.
struct RealFunctions
{
    MutexFunction lock = nullptr;
    MutexFunction tryLock = nullptr;
    int (*timedLock) (pthread_mutex_t*, const timespec*) = nullptr;
    int (*clockLock) (pthread_mutex_t*, clockid_t, const timespec*) = nullptr;
    RwLockFunction readLock = nullptr;
    RwLockFunction writeLock = nullptr;
    RwLockFunction tryReadLock = nullptr;
    RwLockFunction tryWriteLock = nullptr;
    int (*condWait) (pthread_cond_t*, pthread_mutex_t*) = nullptr;
    int (*condTimedWait) (pthread_cond_t*, pthread_mutex_t*, const timespec*) = nullptr;
    int (*condClockWait) (pthread_cond_t*, pthread_mutex_t*, clockid_t, const timespec*) = nullptr;
    int (*join) (pthread_t, void**) = nullptr;
    int (*semWait) (sem_t*) = nullptr;
    int (*semTimedWait) (sem_t*, const timespec*) = nullptr;
    int (*semClockWait) (sem_t*, clockid_t, const timespec*) = nullptr;
    int (*nanosleep) (const timespec*, timespec*) = nullptr;
    int (*clockNanosleep) (clockid_t, int, const timespec*, timespec*) = nullptr;
    int (*usleep) (useconds_t) = nullptr;
    unsigned int (*sleep) (unsigned int) = nullptr;
    int (*poll) (pollfd*, nfds_t, int) = nullptr;
    int (*select) (int, fd_set*, fd_set*, fd_set*, timeval*) = nullptr;
    ssize_t (*read) (int, void*, size_t) = nullptr;
    ssize_t (*write) (int, const void*, size_t) = nullptr;
};

// Its initialisers are all constant, so the pointers are null before any start-up code runs, and a
// hook called that early finds a defined state.
RealFunctions real;

// Function is deduced from the field passed in, so the cast below always gives the pointer the
// signature declared in RealFunctions.
template <typename Function>
void resolve (Function& function, const char* name, const char* version = nullptr) noexcept
{
    // Keeps what an earlier pass found, so resolveRealFunctions() can run again and fill just the
    // gaps.
    if (function != nullptr)
        return;

    // The condition functions exist in two versions; the unversioned look-up may find
    // the old one, which expects a different object layout.
    auto* symbol = version != nullptr ? dlvsym (RTLD_NEXT, name, version) : dlsym (RTLD_NEXT, name);
    // RTLD_NEXT searches the libraries after this module. A plain look-up of the name could return
    // the hook itself, which would then call itself without end.
    function = reinterpret_cast<Function> (symbol);
}

void resolveRealFunctions() noexcept
{
    resolve (real.lock, "pthread_mutex_lock");
    resolve (real.tryLock, "pthread_mutex_trylock");
    resolve (real.timedLock, "pthread_mutex_timedlock");
    resolve (real.clockLock, "pthread_mutex_clocklock");
    resolve (real.readLock, "pthread_rwlock_rdlock");
    resolve (real.writeLock, "pthread_rwlock_wrlock");
    resolve (real.tryReadLock, "pthread_rwlock_tryrdlock");
    resolve (real.tryWriteLock, "pthread_rwlock_trywrlock");
    resolve (real.condWait, "pthread_cond_wait", "GLIBC_2.3.2");
    resolve (real.condTimedWait, "pthread_cond_timedwait", "GLIBC_2.3.2");
    // Added to glibc after the condition variable layout had changed, so it needs no version,
    // unlike the two above.
    resolve (real.condClockWait, "pthread_cond_clockwait");
    resolve (real.join, "pthread_join");
    resolve (real.semWait, "sem_wait");
    resolve (real.semTimedWait, "sem_timedwait");
    resolve (real.semClockWait, "sem_clockwait");
    resolve (real.nanosleep, "nanosleep");
    resolve (real.clockNanosleep, "clock_nanosleep");
    resolve (real.usleep, "usleep");
    resolve (real.sleep, "sleep");
    resolve (real.poll, "poll");
    resolve (real.select, "select");
    resolve (real.read, "read");
    resolve (real.write, "write");
}

// Before any test thread exists. The first backtrace loads the unwinder (which
// allocates), so it is taken here rather than inside the first recorded event.
__attribute__ ((constructor)) void resolveEarly()
{
    resolveRealFunctions();

    void* frames[2];
    // The frames are thrown away; the call matters for its side effect of loading the unwinder.
    backtrace (frames, 2);
}

// Hooks may run before resolveEarly(), for example when another library's initialiser takes a
// mutex. The first such call finds null and resolves the whole table, then goes on with its own
// entry.
template <typename Function>
Function get (Function& function) noexcept
{
    if (function == nullptr)
        resolveRealFunctions();

    return function;
}
} // namespace

// C linkage gives these the exact symbol names that the rest of the program calls, so those calls
// land here. Each hook records first and forwards afterwards, so a call counts even if it then
// fails, and the event is in place before a blocking call starts to wait.
extern "C"
{
void* malloc (size_t size)
{
    BA_REALTIME_EVENT (allocationCount, Kind::allocation, "malloc", size)
    return __libc_malloc (size);
}

void* calloc (size_t count, size_t size)
{
    // The product is for the record only. The real calloc receives both factors and does its own
    // overflow check.
    BA_REALTIME_EVENT (allocationCount, Kind::allocation, "calloc", count * size)
    return __libc_calloc (count, size);
}

void* realloc (void* pointer, size_t size)
{
    // Counts as one allocation whether or not the block moves or grows; the release of an old
    // block inside realloc does not pass through free and adds no deallocation.
    BA_REALTIME_EVENT (allocationCount, Kind::allocation, "realloc", size)
    return __libc_realloc (pointer, size);
}

void* memalign (size_t alignment, size_t size)
{
    BA_REALTIME_EVENT (allocationCount, Kind::allocation, "memalign", size)
    return __libc_memalign (alignment, size);
}

void* aligned_alloc (size_t alignment, size_t size)
{
    BA_REALTIME_EVENT (allocationCount, Kind::allocation, "aligned_alloc", size)
    return __libc_memalign (alignment, size);
}

int posix_memalign (void** result, size_t alignment, size_t size)
{
    BA_REALTIME_EVENT (allocationCount, Kind::allocation, "posix_memalign", size)

    if (alignment < sizeof (void*) || (alignment & (alignment - 1)) != 0)
        return EINVAL;

    // Reached only with an alignment that is a power of two and at least the size of a pointer.
    // The test above clears the lowest set bit: 32 & 31 is 0 and passes, 24 & 23 is 16 and is
    // refused.
    auto* pointer = __libc_memalign (alignment, size);

    // posix_memalign reports failure through its return value, and *result is written on success
    // only.
    if (pointer == nullptr)
        return ENOMEM;

    *result = pointer;
    return 0;
}

void free (void* pointer)
{
    // Freeing null does nothing, and destructors of empty objects do it often, so it is not an
    // event.
    if (pointer != nullptr)
    {
        BA_REALTIME_EVENT (deallocationCount, Kind::deallocation, "free", 0)
    }

    __libc_free (pointer);
}

//==============================================================================
int pthread_mutex_lock (pthread_mutex_t* mutex)
{
    BA_REALTIME_EVENT (lockCount, Kind::lock, "pthread_mutex_lock", 0)
    return get (real.lock) (mutex);
}

int pthread_mutex_trylock (pthread_mutex_t* mutex)
{
    // Counts the attempt, whether or not the mutex was obtained.
    BA_REALTIME_EVENT (lockCount, Kind::lock, "pthread_mutex_trylock", 0)
    return get (real.tryLock) (mutex);
}

int pthread_mutex_timedlock (pthread_mutex_t* mutex, const timespec* time)
{
    // Goes to otherLockCount, so it shows in getLocks() and getViolations() but not in
    // getMutexLocks().
    BA_REALTIME_EVENT (otherLockCount, Kind::lock, "pthread_mutex_timedlock", 0)
    return get (real.timedLock) (mutex, time);
}

int pthread_mutex_clocklock (pthread_mutex_t* mutex, clockid_t clock, const timespec* time)
{
    BA_REALTIME_EVENT (otherLockCount, Kind::lock, "pthread_mutex_clocklock", 0)
    return get (real.clockLock) (mutex, clock, time);
}

int pthread_rwlock_rdlock (pthread_rwlock_t* lock)
{
    BA_REALTIME_EVENT (otherLockCount, Kind::lock, "pthread_rwlock_rdlock", 0)
    return get (real.readLock) (lock);
}

int pthread_rwlock_wrlock (pthread_rwlock_t* lock)
{
    BA_REALTIME_EVENT (otherLockCount, Kind::lock, "pthread_rwlock_wrlock", 0)
    return get (real.writeLock) (lock);
}

int pthread_rwlock_tryrdlock (pthread_rwlock_t* lock)
{
    BA_REALTIME_EVENT (otherLockCount, Kind::lock, "pthread_rwlock_tryrdlock", 0)
    return get (real.tryReadLock) (lock);
}

int pthread_rwlock_trywrlock (pthread_rwlock_t* lock)
{
    BA_REALTIME_EVENT (otherLockCount, Kind::lock, "pthread_rwlock_trywrlock", 0)
    return get (real.tryWriteLock) (lock);
}

//==============================================================================
int pthread_cond_wait (pthread_cond_t* condition, pthread_mutex_t* mutex)
{
    BA_REALTIME_EVENT (blockingCallCount, Kind::blockingCall, "pthread_cond_wait", 0)
    return get (real.condWait) (condition, mutex);
}

int pthread_cond_timedwait (pthread_cond_t* condition, pthread_mutex_t* mutex, const timespec* time)
{
    BA_REALTIME_EVENT (blockingCallCount, Kind::blockingCall, "pthread_cond_timedwait", 0)
    return get (real.condTimedWait) (condition, mutex, time);
}

// What std::condition_variable's timed waits use.
int pthread_cond_clockwait (pthread_cond_t* condition, pthread_mutex_t* mutex, clockid_t clock, const timespec* time)
{
    BA_REALTIME_EVENT (blockingCallCount, Kind::blockingCall, "pthread_cond_clockwait", 0)
    return get (real.condClockWait) (condition, mutex, clock, time);
}

int pthread_join (pthread_t thread, void** result)
{
    BA_REALTIME_EVENT (blockingCallCount, Kind::blockingCall, "pthread_join", 0)
    return get (real.join) (thread, result);
}

int sem_wait (sem_t* semaphore)
{
    BA_REALTIME_EVENT (blockingCallCount, Kind::blockingCall, "sem_wait", 0)
    return get (real.semWait) (semaphore);
}

int sem_timedwait (sem_t* semaphore, const timespec* time)
{
    BA_REALTIME_EVENT (blockingCallCount, Kind::blockingCall, "sem_timedwait", 0)
    return get (real.semTimedWait) (semaphore, time);
}

int sem_clockwait (sem_t* semaphore, clockid_t clock, const timespec* time)
{
    BA_REALTIME_EVENT (blockingCallCount, Kind::blockingCall, "sem_clockwait", 0)
    return get (real.semClockWait) (semaphore, clock, time);
}

int nanosleep (const timespec* duration, timespec* remaining)
{
    BA_REALTIME_EVENT (blockingCallCount, Kind::blockingCall, "nanosleep", 0)
    return get (real.nanosleep) (duration, remaining);
}

int clock_nanosleep (clockid_t clock, int flags, const timespec* time, timespec* remaining)
{
    BA_REALTIME_EVENT (blockingCallCount, Kind::blockingCall, "clock_nanosleep", 0)
    return get (real.clockNanosleep) (clock, flags, time, remaining);
}

int usleep (useconds_t microseconds)
{
    BA_REALTIME_EVENT (blockingCallCount, Kind::blockingCall, "usleep", 0)
    return get (real.usleep) (microseconds);
}

unsigned int sleep (unsigned int seconds)
{
    BA_REALTIME_EVENT (blockingCallCount, Kind::blockingCall, "sleep", 0)
    return get (real.sleep) (seconds);
}

int poll (pollfd* descriptors, nfds_t count, int timeout)
{
    // Counted whatever the timeout, so a poll with a timeout of 0, which returns at once, is an
    // event too.
    BA_REALTIME_EVENT (blockingCallCount, Kind::blockingCall, "poll", 0)
    return get (real.poll) (descriptors, count, timeout);
}

int select (int count, fd_set* readSet, fd_set* writeSet, fd_set* errorSet, timeval* timeout)
{
    BA_REALTIME_EVENT (blockingCallCount, Kind::blockingCall, "select", 0)
    return get (real.select) (count, readSet, writeSet, errorSet, timeout);
}

ssize_t read (int descriptor, void* data, size_t size)
{
    // Records the size asked for, not the number of bytes that arrive. describe() prints sizes for
    // allocations only, so this one is seen just by code that reads Event::bytes.
    BA_REALTIME_EVENT (blockingCallCount, Kind::blockingCall, "read", size)
    return get (real.read) (descriptor, data, size);
}

ssize_t write (int descriptor, const void* data, size_t size)
{
    BA_REALTIME_EVENT (blockingCallCount, Kind::blockingCall, "write", size)
    return get (real.write) (descriptor, data, size);
}
}

namespace BA::Test
{
// Saves the current totals as this guard's zero point. Its event start is 0 for an outermost
// guard, because the body is about to empty the table; a nested guard starts at the next free
// position instead.
RealtimeGuard::RealtimeGuard() noexcept
    : allocationsAtStart (allocationCount),
      locksAtStart (lockCount),
      deallocationsAtStart (deallocationCount),
      otherLocksAtStart (otherLockCount),
      blockingCallsAtStart (blockingCallCount),
      eventsAtStart (armedDepth == 0 ? 0 : eventsRecorded)
{
    // Only the outermost guard may empty the table: a nested one doing so would wipe events that
    // the enclosing guard can still copy.
    if (armedDepth == 0)
        eventsRecorded = 0;

    ++armedDepth;
}

// Must run on the thread that created the guard, since armedDepth belongs to the thread. Ending a
// nested guard takes the depth from 2 to 1 and counting goes on; 1 to 0 stops it.
RealtimeGuard::~RealtimeGuard()
{
    --armedDepth;
}

size_t RealtimeGuard::getAllocations() const noexcept
{
    // Reads the calling thread's total, so this and the other getters make sense only on the
    // thread that armed the guard.
    return allocationCount - allocationsAtStart;
}

size_t RealtimeGuard::getMutexLocks() const noexcept
{
    return lockCount - locksAtStart;
}

size_t RealtimeGuard::getDeallocations() const noexcept
{
    return deallocationCount - deallocationsAtStart;
}

size_t RealtimeGuard::getLocks() const noexcept
{
    // After one pthread_mutex_lock and one pthread_rwlock_rdlock, getMutexLocks() is 1 and this is
    // 2.
    return getMutexLocks() + (otherLockCount - otherLocksAtStart);
}

size_t RealtimeGuard::getBlockingCalls() const noexcept
{
    return blockingCallCount - blockingCallsAtStart;
}

size_t RealtimeGuard::getViolations() const noexcept
{
    // Each event raises exactly one counter, and getLocks() already contains the mutex locks, so
    // nothing is added twice.
    return getAllocations() + getDeallocations() + getLocks() + getBlockingCalls();
}

size_t RealtimeGuard::copyEvents (Event* destination, size_t maximum) const noexcept
{
    size_t copied = 0;

    // Starts at this guard's first event and stops at the last recorded, the last stored or the
    // caller's limit. A nested guard armed after 3 events, with 5 recorded by now, copies entries
    // 3 and 4. One armed after 64 or more copies nothing, though its counts still work.
    for (auto i = eventsAtStart; i < eventsRecorded && i < eventCapacity && copied < maximum; ++i)
        destination[copied++] = events[i];

    return copied;
}

namespace
{
/** "module(symbol+offset) [address]" from backtrace_symbols, with the symbol demangled. */
std::string demangleFrame (const char* text)
{
    std::string frame (text);
    const auto open = frame.find ('(');
    const auto plus = frame.find ('+', open);

    // Without a symbol between the bracket and the plus there is nothing to demangle; nameFrame()
    // deals with such frames later.
    if (open == std::string::npos || plus == std::string::npos || plus == open + 1)
        return frame;

    // In "prog(_Z3foov+0x12)" the bracket is at 4 and the plus at 12, so this takes the 7
    // characters from 5, "_Z3foov", and the frame becomes "prog(foo()+0x12)".
    const auto mangled = frame.substr (open + 1, plus - open - 1);
    int status = 0;

    // Returns null for a name that is not a mangled C++ one, such as main, and the frame then
    // keeps its text.
    if (auto* demangled = abi::__cxa_demangle (mangled.c_str(), nullptr, nullptr, &status))
    {
        frame.replace (open + 1, mangled.size(), demangled);
        // __cxa_demangle allocates the result with malloc and leaves it to the caller to free.
        std::free (demangled);
    }

    return frame;
}

/** The function at an offset into a module, from its full symbol table (which names the
    hidden and local functions that backtrace_symbols cannot), or empty. Uses binutils'
    addr2line when it is there. */
std::string functionAt (const std::string& module, const std::string& offset)
{
    // The path is put between quotes in the shell command below, so a path that contains a quote
    // itself is left unnamed.
    if (module.find_first_of ("'\"") != std::string::npos)
        return {};

    // One broken call tends to break every block the same way: look each frame up once.
    static std::map<std::string, std::string> known;
    const auto key = module + " " + offset;

    if (const auto found = known.find (key); found != known.end())
        return found->second;

    const auto command = "addr2line -f -C -e '" + module + "' " + offset + " 2>/dev/null";
    std::string name;

    if (auto* pipe = popen (command.c_str(), "r"))
    {
        char line[4096];

        // With -f, addr2line prints the function's name on the first line and the source position
        // on the next; only the name is wanted.
        if (std::fgets (line, sizeof (line), pipe) != nullptr)
            name = line;

        pclose (pipe);
    }

    while (! name.empty() && (name.back() == '\n' || name.back() == '\r'))
        name.pop_back();

    // addr2line's answer for an address it cannot name. Empty is how this function says the same
    // to nameFrame().
    if (name == "??")
        name.clear();

    // Failures are stored too, as an empty name, so a missing addr2line or an unknown address does
    // not start a new process each time.
    known[key] = name;
    return name;
}

/** A frame that backtrace_symbols left unnamed ("module(+0x1234) [address]"), named. */
std::string nameFrame (const std::string& frame)
{
    // Matches only frames without a symbol, since a named one has its name between the bracket and
    // the plus.
    const auto open = frame.find ("(+");
    const auto close = frame.find (')', open);

    if (open == std::string::npos || close == std::string::npos)
        return frame;

    const auto name = functionAt (frame.substr (0, open), frame.substr (open + 1, close - open - 1));
    // Puts the name before the offset and keeps the rest: "prog(+0x1234) [address]" with the name
    // helper becomes "prog(helper +0x1234) [address]".
    return name.empty() ? frame : frame.substr (0, open + 1) + name + " " + frame.substr (open + 1);
}
} // namespace

std::string RealtimeGuard::describe (const Event& event)
{
    std::string text (event.function);

    if (event.kind == Kind::allocation)
        text += " (" + std::to_string (event.bytes) + " bytes)";

    // The first two frames are the recorder and the intercepted function.
    constexpr int ownFrames = 2;

    // Also keeps count below from being zero or negative when the unwinder returned too few
    // frames.
    if (event.numFrames <= ownFrames)
        return text + "\n    (no call stack)";

    const auto count = event.numFrames - ownFrames;

    // Skips the guard's own frames, so #0 is the caller of the intercepted function, and a full
    // record of 24 frames gives 22 lines. If null comes back, the text ends after the function's
    // name and size.
    if (auto** symbols = backtrace_symbols (event.frames + ownFrames, count))
    {
        for (int i = 0; i < count; ++i)
            text += "\n    #" + std::to_string (i) + " " + nameFrame (demangleFrame (symbols[i]));

        // backtrace_symbols returns the array and its strings as one block, so the strings must
        // not be freed one by one.
        std::free (symbols);
    }

    return text;
}
} // namespace BA::Test
#endif

// Interposes the allocator and pthread_mutex_lock for the whole test program, counting
// only on threads that hold a RealtimeGuard. Forwarding goes to glibc's own entry points.
#include "RealtimeGuard.h"

#include <dlfcn.h>
#include <pthread.h>

#include <cerrno>
#include <cstdlib>

extern "C"
{
void* __libc_malloc (size_t);
void* __libc_calloc (size_t, size_t);
void* __libc_realloc (void*, size_t);
void* __libc_memalign (size_t, size_t);
}

namespace
{
// Constant-initialised, so reading them never allocates, even inside malloc.
thread_local int armedDepth = 0;
thread_local size_t allocationCount = 0;
thread_local size_t lockCount = 0;

inline void countAllocation() noexcept
{
    if (armedDepth > 0)
        ++allocationCount;
}

using MutexFunction = int (*) (pthread_mutex_t*);
MutexFunction realLock = nullptr;
MutexFunction realTryLock = nullptr;

void resolveMutexFunctions() noexcept
{
    if (realLock == nullptr)
        realLock = reinterpret_cast<MutexFunction> (dlsym (RTLD_NEXT, "pthread_mutex_lock"));

    if (realTryLock == nullptr)
        realTryLock = reinterpret_cast<MutexFunction> (dlsym (RTLD_NEXT, "pthread_mutex_trylock"));
}

// Before any test thread exists.
__attribute__ ((constructor)) void resolveEarly()
{
    resolveMutexFunctions();
}
} // namespace

extern "C"
{
void* malloc (size_t size)
{
    countAllocation();
    return __libc_malloc (size);
}

void* calloc (size_t count, size_t size)
{
    countAllocation();
    return __libc_calloc (count, size);
}

void* realloc (void* pointer, size_t size)
{
    countAllocation();
    return __libc_realloc (pointer, size);
}

void* memalign (size_t alignment, size_t size)
{
    countAllocation();
    return __libc_memalign (alignment, size);
}

void* aligned_alloc (size_t alignment, size_t size)
{
    countAllocation();
    return __libc_memalign (alignment, size);
}

int posix_memalign (void** result, size_t alignment, size_t size)
{
    countAllocation();

    if (alignment < sizeof (void*) || (alignment & (alignment - 1)) != 0)
        return EINVAL;

    auto* pointer = __libc_memalign (alignment, size);

    if (pointer == nullptr)
        return ENOMEM;

    *result = pointer;
    return 0;
}

int pthread_mutex_lock (pthread_mutex_t* mutex)
{
    if (armedDepth > 0)
        ++lockCount;

    resolveMutexFunctions();
    return realLock (mutex);
}

int pthread_mutex_trylock (pthread_mutex_t* mutex)
{
    if (armedDepth > 0)
        ++lockCount;

    resolveMutexFunctions();
    return realTryLock (mutex);
}
}

namespace BA::Test
{
RealtimeGuard::RealtimeGuard() noexcept
    : allocationsAtStart (allocationCount), locksAtStart (lockCount)
{
    ++armedDepth;
}

RealtimeGuard::~RealtimeGuard()
{
    --armedDepth;
}

size_t RealtimeGuard::getAllocations() const noexcept
{
    return allocationCount - allocationsAtStart;
}

size_t RealtimeGuard::getMutexLocks() const noexcept
{
    return lockCount - locksAtStart;
}
} // namespace BA::Test

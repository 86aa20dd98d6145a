# Sanitizer builds: a build folder configured with BA_SANITIZER=address (AddressSanitizer
# with UndefinedBehaviorSanitizer) or BA_SANITIZER=thread (ThreadSanitizer) compiles
# everything, JUCE included, with that sanitizer and builds only what the in-process tests
# need: no benchmarks, no VST3 bundles and no tests that load the bundles. scripts/test.sh
# runs one folder of each kind after the plain build.
#
# The tests' allocation guard (tests/support/RealtimeGuard) replaces malloc and the pthread
# locks, which are the sanitizers' own hooks; sanitizer builds get a stand-in guard that
# counts nothing and marks the test that arms it as skipped (see RealtimeGuard.h).

set(BA_SANITIZER "" CACHE STRING "Sanitizer of this build folder: address (with undefined), thread, or empty for none")
set_property(CACHE BA_SANITIZER PROPERTY STRINGS "" address thread)

# Compile options for the project's own code only (added to ba_compile_options).
set(BA_SANITIZER_OWN_CODE_FLAGS "")

if(BA_SANITIZER STREQUAL "")
    return()
elseif(BA_SANITIZER STREQUAL "address")
    set(ba_sanitizer_flags -fsanitize=address)
    # Undefined behaviour stops the program like an address error, so CTest sees it. Only
    # our own code is checked for it: JUCE's is not ours to mend, and checking it would
    # more than double the time its largest files take to compile.
    set(BA_SANITIZER_OWN_CODE_FLAGS -fsanitize=undefined -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=undefined)
elseif(BA_SANITIZER STREQUAL "thread")
    set(ba_sanitizer_flags -fsanitize=thread)
else()
    message(FATAL_ERROR "BA_SANITIZER must be address, thread or empty, not '${BA_SANITIZER}'")
endif()

add_compile_options(${ba_sanitizer_flags} -fno-omit-frame-pointer)
add_link_options(${ba_sanitizer_flags})
add_compile_definitions(BA_SANITIZER_BUILD=1)

# JUCE adds -O3 to Release builds, which makes its largest files take several times longer
# to compile under a sanitizer. -O1 with line tables is what sanitizer runs need: reports
# name files and lines, and the tests still run at a fair speed.
set(CMAKE_BUILD_TYPE RelWithDebInfo CACHE STRING "Build type" FORCE)
set(CMAKE_C_FLAGS_RELWITHDEBINFO "-O1 -g1 -DNDEBUG" CACHE STRING "" FORCE)
set(CMAKE_CXX_FLAGS_RELWITHDEBINFO "-O1 -g1 -DNDEBUG" CACHE STRING "" FORCE)

set(BA_BUILD_BENCHMARKS OFF CACHE BOOL "Build the benchmarks" FORCE)

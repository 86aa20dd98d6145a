#pragma once

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

namespace BA::Test
{
/** Runs one test of this program in a process of its own and tells whether it passed.
    For a test whose failure is a crash (a stack overflow, say), which would otherwise take
    every other test of the program down with it. The test is usually a DISABLED_ one,
    written to be started this way. A child that hangs is left to CTest's time-out. */
inline ::testing::AssertionResult passesInItsOwnProcess (const juce::String& testName)
{
    const auto program = juce::File::getSpecialLocation (juce::File::currentExecutableFile);
    juce::ChildProcess child;

    if (! child.start (juce::StringArray { program.getFullPathName(), "--gtest_filter=" + testName,
                                           "--gtest_also_run_disabled_tests" }))
        return ::testing::AssertionFailure() << "could not start " << program.getFullPathName();

    const auto output = child.readAllProcessOutput();
    child.waitForProcessToFinish (10000);

    // JUCE reports a child killed by a signal as exit code 0: the summary line tells.
    if (child.getExitCode() != 0 || ! output.contains ("[  PASSED  ] 1 test."))
        return ::testing::AssertionFailure() << testName << " failed or crashed in its own process:\n" << output;

    return ::testing::AssertionSuccess();
}
} // namespace BA::Test

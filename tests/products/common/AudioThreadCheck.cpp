/*
 * Turns what goes wrong in checked calls into a capped list of texts and two running totals. The
 * header's call() passes its counts and copied events to addViolation, wrong results come in
 * through addFault, and both end in add, which alone counts and stores findings. The totals need
 * no lock, because runOnAudioThread joins its thread before returning and report() can then read
 * them.
 */
#include "AudioThreadCheck.h"

#include <thread>

namespace BA::Test
{
namespace
{
// Beyond these the report only counts: one broken call usually breaks every block.
constexpr size_t maxReportedFindings = 12;

const char* nameOf (RealtimeGuard::Kind kind)
{
    switch (kind)
    {
        case RealtimeGuard::Kind::allocation:   return "allocation";
        case RealtimeGuard::Kind::deallocation: return "free";
        case RealtimeGuard::Kind::lock:         return "lock";
        case RealtimeGuard::Kind::blockingCall: return "blocking call";
    }

    return "?";
}
} // namespace

AudioThreadCheck::AudioThreadCheck (std::string productName)
    : product (std::move (productName))
{
}

void AudioThreadCheck::runOnAudioThread (const std::function<void()>& work)
{
    std::thread audioThread (work);
    audioThread.join();
}

void AudioThreadCheck::addViolation (const std::string& callDescription, size_t count,
                                     const RealtimeGuard::Event* events, size_t numEvents)
{
    // Counts forbidden calls, not findings: an allocation and its free in one checked call add two
    // here but one finding.
    violations += count;

    if (reported.size() >= maxReportedFindings)
    {
        // The list is full, so the empty text is only counted, never stored.
        add ({});
        return;
    }

    auto text = callDescription + ": " + std::to_string (count) + " forbidden call" + (count == 1 ? "" : "s");

    for (size_t i = 0; i < numEvents; ++i)
        text += "\n  " + std::string (nameOf (events[i].kind)) + ": " + RealtimeGuard::describe (events[i]);

    add (std::move (text));
}

void AudioThreadCheck::addFault (const std::string& callAndFault)
{
    add (callAndFault);
}

void AudioThreadCheck::add (std::string text)
{
    ++findings;

    if (reported.size() < maxReportedFindings)
        reported.push_back (product + " " + text);
}

std::string AudioThreadCheck::report() const
{
    std::string text;

    for (const auto& finding : reported)
        text += finding + "\n";

    // With 15 findings, 12 are printed and this adds "... and 3 more".
    if (findings > reported.size())
        text += "... and " + std::to_string (findings - reported.size()) + " more\n";

    return text;
}
} // namespace BA::Test

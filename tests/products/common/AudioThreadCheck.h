#pragma once

#include <support/RealtimeGuard.h>

#include <functional>
#include <string>
#include <vector>

namespace BA::Test
{
/** Runs work on a thread of its own, standing in for a host's audio thread, and checks
    chosen calls on it: every allocation, free, lock or blocking call inside a checked
    call is a violation, reported with the call and where it came from.

        AudioThreadCheck check ("GravikV2");
        check.runOnAudioThread ([&]
        {
            check.call ([&] { processor.processBlock (buffer, midi); },
                        [&] { return "processBlock (" + std::to_string (size) + " samples)"; });
        });
        EXPECT_TRUE (check.isClean()) << check.report();

    Only the checked call runs armed: preparing input and checking output in between
    may allocate freely. The describing function runs only after a violation, unarmed.
*/
class AudioThreadCheck
{
public:
    explicit AudioThreadCheck (std::string productName);

    /** Runs the work on a new thread and waits for it to finish. */
    void runOnAudioThread (const std::function<void()>& work);

    template <typename Call, typename Describe>
    void call (Call&& checkedCall, Describe&& describeCall)
    {
        constexpr size_t maxEvents = 4;
        RealtimeGuard::Event events[maxEvents];
        size_t count = 0;
        size_t recorded = 0;

        {
            const RealtimeGuard guard;
            checkedCall();
            count = guard.getViolations();

            if (count > 0)
                recorded = guard.copyEvents (events, maxEvents);
        }

        if (count > 0)
            addViolation (describeCall(), count, events, recorded);
    }

    /** Something wrong with the result of a call, such as a NaN in its output. */
    void addFault (const std::string& callAndFault);

    bool isClean() const noexcept { return findings == 0; }
    size_t getViolationCount() const noexcept { return violations; }

    /** Every finding (the first ones in full), each naming the product and the call. */
    std::string report() const;

private:
    void addViolation (const std::string& callDescription, size_t count, const RealtimeGuard::Event* events, size_t numEvents);
    void add (std::string text);

    std::string product;
    std::vector<std::string> reported;
    size_t findings = 0;
    size_t violations = 0;
};
} // namespace BA::Test

#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <cstdint>

namespace BA
{
/**
    Carries the control and program changes of the audio blocks to the message thread,
    where MIDI learn applies them.

    One thread pushes (the host's audio thread: blocks never overlap, so there is one
    producer at a time) and one thread pops (the message thread). Pushing takes no lock,
    allocates nothing and never waits: the queue holds a fixed number of events, and an
    event that finds it full is dropped and counted. The queue belongs to its processor,
    so nothing that was pushed can outlive it: whatever is still queued when the processor
    goes is simply never delivered.
*/
class MidiLearnQueue
{
public:
    /** A control change or a program change, with its sample position in its block. */
    struct Event
    {
        std::uint8_t bytes[3] {};
        std::uint8_t size = 0;
        std::int32_t samplePosition = 0;

        juce::MidiMessage toMidiMessage() const
        {
            return juce::MidiMessage (bytes, (int) size, (double) samplePosition);
        }
    };

    /** Far more than MIDI can deliver between two deliveries on the message thread. */
    static constexpr int capacity = 512;

    /** Audio thread. Queues every control change of the block and, when asked, every
        program change; other messages (and truncated ones) are left out. Reads only
        each event's bytes in place: no message object is built. */
    void pushBlock (const juce::MidiBuffer& midi, bool withProgramChanges) noexcept
    {
        for (const auto metadata : midi)
        {
            if (metadata.numBytes < 2)
                continue;

            const auto kind = metadata.data[0] & 0xF0;
            const auto isControlChange = kind == 0xB0 && metadata.numBytes >= 3;
            const auto isProgramChange = kind == 0xC0 && withProgramChanges;

            if (isControlChange || isProgramChange)
                push (metadata.data, isControlChange ? 3 : 2, metadata.samplePosition);
        }
    }

    /** Audio thread. Returns false (and counts the event as dropped) when the queue is full. */
    bool push (const std::uint8_t* data, int numBytes, int samplePosition) noexcept
    {
        const auto write = writeIndex.load (std::memory_order_relaxed);
        const auto read = readIndex.load (std::memory_order_acquire);

        if (write - read >= (std::uint32_t) capacity)
        {
            dropped.fetch_add (1, std::memory_order_relaxed);
            return false;
        }

        auto& event = events[write % (std::uint32_t) capacity];
        event.size = (std::uint8_t) juce::jlimit (0, 3, numBytes);

        for (int i = 0; i < event.size; ++i)
            event.bytes[i] = data[i];

        event.samplePosition = samplePosition;
        writeIndex.store (write + 1, std::memory_order_release);
        return true;
    }

    /** Message thread. Takes the oldest event; false when there is none. */
    bool pop (Event& event) noexcept
    {
        const auto read = readIndex.load (std::memory_order_relaxed);

        if (read == writeIndex.load (std::memory_order_acquire))
            return false;

        event = events[read % (std::uint32_t) capacity];
        readIndex.store (read + 1, std::memory_order_release);
        return true;
    }

    /** Events that found the queue full since it was made. */
    std::uint32_t getNumDropped() const noexcept { return dropped.load (std::memory_order_relaxed); }

private:
    // Free-running counters: their difference is the number of events waiting, also
    // after they wrap (the capacity divides 2^32).
    static_assert ((capacity & (capacity - 1)) == 0, "the capacity must be a power of two");

    std::array<Event, (size_t) capacity> events {};
    std::atomic<std::uint32_t> writeIndex { 0 };
    std::atomic<std::uint32_t> readIndex { 0 };
    std::atomic<std::uint32_t> dropped { 0 };
};
} // namespace BA

#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <type_traits>

namespace BA
{
/** The object a plug-in format's entry point hands to JUCE's wrapper: the product
    processor itself, with the framework's answer to a layout the host asks for.

    The product's isBusesLayoutSupported stays the one rule of what the product plays;
    this class changes only what happens when a host asks for a layout that rule refuses.
    JUCE's VST3 wrapper then switches the plug-in to a "next best" layout of its own
    choosing and reports the refusal. Hosts that ignore the refusal (Ardour on a mono
    track with strict I/O asks for stereo in and mono out, then goes on sending the
    buffers of the buses it read before the request) get a layout that no longer
    matches their buffers, and the wrapper silences every block.

    So the wrapper is told that any layout may be asked for, and the product's rule
    decides, in canApplyBusesLayout, whether it is applied. A refused layout is then
    reported to the host as refused and leaves the buses as they were: the host's
    later buffers still match them, and a host that asks getBusArrangement after the
    refusal reads the layout in use. Products built through ba_add_product get this
    without code of their own; their processors must therefore not be final.

    A plug-in that takes MIDI (takesMidi: the build has a MIDI input bus) meets one more
    habit of the same host: on a mono track it asks for a mono input (one pin connected)
    and then hands over buffers of the buses it read at load, the unconnected second input
    silent. Such a plug-in keeps its input bus as wide as it is (a narrower input is
    refused), and feeds the inputs the host last asked about: the channels beyond them get
    the first one, as a mono input's extra channels always do. Hosts that read the layout
    after a refusal, or that ask for the wider layout, keep every channel they send.
*/
template <typename ProductProcessor, bool takesMidi = false>
class HostedProduct final : public ProductProcessor
{
public:
    static_assert (std::is_base_of_v<juce::AudioProcessor, ProductProcessor>);
    static_assert (! std::is_final_v<ProductProcessor>, "a product processor is wrapped for the host: it must not be final");

    using BusesLayout = juce::AudioProcessor::BusesLayout;
    using ProductProcessor::ProductProcessor;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override
    {
        // JUCE's wrapper asks this of every layout the host requests (and of the layouts
        // it enables buses with), so it sees what the host last wanted.
        if constexpr (takesMidi)
            askedInputChannels.store (layouts.getMainInputChannels(), std::memory_order_relaxed);

        return true;
    }

protected:
    bool canApplyBusesLayout (const BusesLayout& layouts) const override
    {
        if constexpr (takesMidi)
            if (layouts.getMainInputChannels() < this->getMainBusNumInputChannels())
                return false;

        // The qualified call reaches the product's rule, not the override above; the
        // library's canApplyBusesLayout (or the product's own) then adds its conditions.
        return ProductProcessor::isBusesLayoutSupported (layouts) && ProductProcessor::canApplyBusesLayout (layouts);
    }

    int getHostFedInputChannels() const override
    {
        const auto inputs = ProductProcessor::getHostFedInputChannels();

        if constexpr (takesMidi)
            if (const auto asked = askedInputChannels.load (std::memory_order_relaxed); asked > 0)
                return juce::jmin (asked, inputs);

        return inputs;
    }

private:
    /** The main input's channel count in the last layout the host asked about; 0 for none. */
    mutable std::atomic<int> askedInputChannels { 0 };
};
} // namespace BA

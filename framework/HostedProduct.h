#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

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
*/
template <typename ProductProcessor>
class HostedProduct final : public ProductProcessor
{
public:
    static_assert (std::is_base_of_v<juce::AudioProcessor, ProductProcessor>);
    static_assert (! std::is_final_v<ProductProcessor>, "a product processor is wrapped for the host: it must not be final");

    using BusesLayout = juce::AudioProcessor::BusesLayout;
    using ProductProcessor::ProductProcessor;

    bool isBusesLayoutSupported (const BusesLayout&) const override
    {
        return true;
    }

protected:
    bool canApplyBusesLayout (const BusesLayout& layouts) const override
    {
        // The qualified call reaches the product's rule, not the override above; the
        // library's canApplyBusesLayout (or the product's own) then adds its conditions.
        return ProductProcessor::isBusesLayoutSupported (layouts) && ProductProcessor::canApplyBusesLayout (layouts);
    }
};
} // namespace BA

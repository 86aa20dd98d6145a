#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <string>
#include <vector>

namespace BA::Test
{
/** What a host hears from a processor while it is attached: every parameter change the
    processor reports (through juce::AudioProcessorListener, as the plug-in wrappers hear
    it and pass it on to the host, which records it in automation write mode), with the
    parameter's id and its value in its own range. Use it on the thread that changes the
    parameters. */
class HostNotifications : private juce::AudioProcessorListener
{
public:
    struct Change
    {
        juce::String id;
        float value;
    };

    explicit HostNotifications (juce::AudioProcessor& processorToWatch) : processor (processorToWatch)
    {
        processor.addListener (this);
    }

    ~HostNotifications() override
    {
        processor.removeListener (this);
    }

    /** How often the parameter was reported. */
    int count (const juce::String& id) const
    {
        int n = 0;

        for (const auto& change : changes)
            n += change.id == id ? 1 : 0;

        return n;
    }

    /** "Gain 3.5, Edge 0" */
    std::string describe() const
    {
        juce::StringArray texts;

        for (const auto& change : changes)
            texts.add (change.id + " " + juce::String (change.value));

        return texts.isEmpty() ? std::string ("nothing") : texts.joinIntoString (", ").toStdString();
    }

    std::vector<Change> changes;

private:
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float newValue) override
    {
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (processor.getParameters()[index]);

        if (parameter != nullptr)
            changes.push_back ({ parameter->paramID, parameter->convertFrom0to1 (newValue) });
        else
            changes.push_back ({ juce::String (index), newValue });
    }

    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    juce::AudioProcessor& processor;

    JUCE_DECLARE_NON_COPYABLE (HostNotifications)
};
} // namespace BA::Test

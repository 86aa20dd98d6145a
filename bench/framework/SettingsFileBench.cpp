#include <framework/SettingsFile.h>

#include <benchmark/benchmark.h>

namespace
{
/** One merged save of a settings file of a typical size (the two MIDI maps and a
    dozen options): lock, re-read, merge, write the temporary file, fsync, rename. */
void settingsFileSaveOneChangedKey (benchmark::State& state)
{
    const juce::TemporaryFile folder;
    const auto file = folder.getFile().getChildFile ("Bench.settings");

    juce::PropertiesFile::Options options;
    options.applicationName = "Bench";
    options.filenameSuffix = "settings";
    options.millisecondsBeforeSaving = -1;

    BA::SettingsFile settings (file, options);

    juce::XmlElement map ("PARAMETERS_CC");
    for (int i = 0; i < 32; ++i)
    {
        auto* p = map.createNewChildElement ("PARAMETER");
        p->setAttribute ("id", "param" + juce::String (i));
        p->setAttribute ("cc", i);
    }

    settings.setValue ("MidiCCXML", &map);
    for (int i = 0; i < 12; ++i)
        settings.setValue ("option" + juce::String (i), i * 3.5);

    settings.save();

    int counter = 0;

    for (auto _ : state)
    {
        settings.setValue ("option0", ++counter);

        if (! settings.save())
            state.SkipWithError ("save failed");
    }

    folder.getFile().deleteRecursively();
}
} // namespace

BENCHMARK (settingsFileSaveOneChangedKey)->Unit (benchmark::kMicrosecond);

// The main of ba_host_bench. The rig host reads its VST3 folder from its settings file:
// the benchmark points the settings at a folder of its own, never the user's, with a VST3
// folder that links the bundles it loads.
#include <benchmark/benchmark.h>

#include <juce_events/juce_events.h>

#include <cstdlib>
#include <filesystem>

int main (int argc, char** argv)
{
    auto pattern = (std::filesystem::temp_directory_path() / "ba-host-bench-XXXXXX").string();
    if (mkdtemp (pattern.data()) == nullptr)
        return 1;

    const std::filesystem::path home (pattern);
    setenv ("XDG_CONFIG_HOME", home.c_str(), 1);
    setenv ("XDG_DATA_HOME", (home / "data").c_str(), 1);
    std::filesystem::create_directories (home / "vst3");
    std::filesystem::create_directories (home / "Brantel Audio");

    for (const auto& [folder, name] : { std::pair { BA_HOST_TEST_VST3_DIR, "BA Host Test Gain.vst3" },
                                        std::pair { BA_VST3_BUILD_DIR, "BA Gravik V2.vst3" } })
    {
        std::error_code ignored;
        std::filesystem::create_directory_symlink (std::filesystem::path (folder) / name, home / "vst3" / name, ignored);
    }

    {
        std::FILE* settings = std::fopen ((home / "Brantel Audio" / "Morvane.settings").c_str(), "w");
        if (settings == nullptr)
            return 1;
        std::fprintf (settings, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n  <VALUE name=\"vst3Path\" val=\"%s\"/>\n</PROPERTIES>\n",
                      (home / "vst3").c_str());
        std::fclose (settings);
    }

    int result = 0;
    {
        const juce::ScopedJuceInitialiser_GUI juce;
        benchmark::Initialize (&argc, argv);

        if (benchmark::ReportUnrecognizedArguments (argc, argv))
            result = 1;
        else
            benchmark::RunSpecifiedBenchmarks();

        benchmark::Shutdown();
    }

    std::error_code ignored;
    std::filesystem::remove_all (home, ignored);
    return result;
}

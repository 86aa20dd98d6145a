// Test main shared by every test program.
//
// HOME and the XDG folders point at a fresh temporary folder before JUCE starts, so
// settings, presets and trash written by the code under test never reach the real home.
#include <gtest/gtest.h>

#include <juce_events/juce_events.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace
{
std::filesystem::path makeTemporaryHome()
{
    auto pattern = (std::filesystem::temp_directory_path() / "ba-test-home-XXXXXX").string();
    if (mkdtemp (pattern.data()) == nullptr)
        std::abort();
    return pattern;
}

void pointHomeAt (const std::filesystem::path& home)
{
    const auto sub = [&home] (const char* name)
    {
        auto p = home / name;
        std::filesystem::create_directories (p);
        return p.string();
    };

    setenv ("HOME", home.c_str(), 1);
    setenv ("XDG_CONFIG_HOME", sub (".config").c_str(), 1);
    setenv ("XDG_DATA_HOME", sub (".local/share").c_str(), 1);
    setenv ("XDG_CACHE_HOME", sub (".cache").c_str(), 1);
    setenv ("XDG_DATA_DIRS", sub ("usr-share").c_str(), 1);
    setenv ("BA_TEST_HOME", home.c_str(), 1);
}
} // namespace

int main (int argc, char** argv)
{
    const auto home = makeTemporaryHome();
    pointHomeAt (home);

    ::testing::InitGoogleTest (&argc, argv);

    int result = 0;
    {
        const juce::ScopedJuceInitialiser_GUI juce;
        result = RUN_ALL_TESTS();
    }

    std::error_code ignored;
    std::filesystem::remove_all (home, ignored);
    return result;
}

#pragma once

// The fixture of every per-bundle test: one fresh instance of the bundle's plug-in, and
// the row of the identity table it claims to be.

#include "Vst3Host.h"

#include <gtest/gtest.h>

#include <ostream>

namespace BA::HostTest
{
inline void PrintTo (const Bundle& bundle, std::ostream* out)
{
    *out << bundle.name;
}

inline std::string bundleTestName (const ::testing::TestParamInfo<Bundle>& info)
{
    return info.param.testName();
}

class Vst3BundleTest : public ::testing::TestWithParam<Bundle>
{
protected:
    void SetUp() override
    {
        loaded = loadPlugin (GetParam());
        ASSERT_NE (loaded.instance, nullptr) << GetParam().path << ": " << loaded.error;

        identity = findIdentityByDisplayName (loaded.description.name);
        ASSERT_NE (identity, nullptr) << "\"" << loaded.description.name
                                      << "\" is the display name of no product in the identity table";
    }

    void TearDown() override
    {
        // JUCE's VST3 host releases the module on the message thread.
        loaded.instance.reset();
    }

    juce::AudioPluginInstance& plugin() { return *loaded.instance; }

    /** Another fresh instance of the same plug-in. */
    std::unique_ptr<juce::AudioPluginInstance> loadAnother()
    {
        auto another = loadPlugin (GetParam());
        EXPECT_NE (another.instance, nullptr) << another.error;
        return std::move (another.instance);
    }

    LoadedPlugin loaded;
    const ProductIdentity* identity = nullptr;
};
} // namespace BA::HostTest

/** Runs the fixture's tests once for every bundle found at run time. With no bundle,
    Vst3Bundles.EveryProductOfTheBuildHasABundle is the one test that fails, saying why. */
#define BA_FOR_EVERY_BUNDLE(Fixture)                                                                                               \
    INSTANTIATE_TEST_SUITE_P (Bundle, Fixture, ::testing::ValuesIn (BA::HostTest::findBundles()), BA::HostTest::bundleTestName); \
    GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST (Fixture)

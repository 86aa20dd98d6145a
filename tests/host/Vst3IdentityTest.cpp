// What a host reads from each bundle before it plays a note: which bundles there are,
// who made them, their class ids, parameters and programs.
#include "Vst3BundleFixture.h"

#include <set>

using namespace BA::HostTest;

// A plain TEST, so it runs even when the bundle list is empty and the parameterized suites have no
// instances.
TEST (Vst3Bundles, EveryProductOfTheBuildHasABundle)
{
    const auto bundles = findBundles();
    const auto selected = getSelectedBundleName();

    ASSERT_FALSE (bundles.empty()) << "No VST3 bundle"
                                   << (selected.empty() ? std::string() : " named \"" + selected + "\"")
                                   << " in " << getBundleFolder() << ": nothing was checked";

    std::set<std::string> found;
    for (const auto& bundle : bundles)
        found.insert (bundle.name);

    for (const auto* product : getBuiltProducts())
    {
        // With a bundle selected, findBundles leaves out the others, so just the selected product
        // can be expected.
        if (selected.empty() || selected == product->displayName)
        {
            EXPECT_EQ (found.count (product->displayName), 1u) << "no bundle of " << product->productCode;
        }
    }
}

//==============================================================================
class Vst3Identity : public Vst3BundleTest
{
};

TEST_P (Vst3Identity, NameVendorAndVersionComeFromTheIdentityTable)
{
    const auto& description = loaded.description;

    // The fixture found the identity by the scanned name, so this ties together the file name, the
    // scan and the table. The next check does the same for the live instance.
    EXPECT_EQ (description.name, juce::String (GetParam().name)) << "the bundle is not named after its plug-in";
    EXPECT_EQ (plugin().getName(), juce::String (identity->displayName));
    EXPECT_EQ (description.manufacturerName, "Brantel Audio");
    EXPECT_EQ (description.version, juce::String (identity->version));
    EXPECT_EQ (description.pluginFormatName, "VST3");
    EXPECT_FALSE (description.isInstrument);
}

// Reads the 16-byte class ids from the module's factory and compares their second half with the
// table's codes. It then hashes the component's id to check what JUCE reported from its own scan.
TEST_P (Vst3Identity, ClassIdsEndInTheManufacturerAndPluginCodes)
{
    juce::String error;
    const auto classes = readFactoryClasses (GetParam(), error);
    ASSERT_FALSE (classes.empty()) << error;

    const auto codes = std::string (BA::manufacturerCode) + identity->pluginCode;
    // The comparison below takes exactly the last eight bytes of the id, so it has meaning just
    // for two codes of four characters each.
    ASSERT_EQ (codes.size(), 8u) << "the identity table's plug-in code \"" << identity->pluginCode << "\" is not four characters";

    const FactoryClass* component = nullptr;

    for (const auto& c : classes)
    {
        SCOPED_TRACE (c.category);
        EXPECT_EQ (c.name, identity->displayName);
        EXPECT_EQ (std::string (c.classId.begin() + 8, c.classId.end()), codes);

        // Points into classes, which must not change while the pointer is in use. The controller
        // has another category, and its id is not the one JUCE's hashes are checked against.
        if (c.category == "Audio Module Class")
            component = &c;
    }

    ASSERT_NE (component, nullptr) << "the factory offers no audio component";
    EXPECT_EQ (classes.size(), 2u) << "expected the component and its controller";

    // What JUCE shows a host (and stores in its plug-in lists) is a hash of that id.
    EXPECT_EQ (loaded.description.uniqueId, uniqueIdOf (component->classId));
    EXPECT_EQ (loaded.description.deprecatedUid, deprecatedUidOf (component->classId));
}

TEST_P (Vst3Identity, EveryParameterHasAUniqueIdAndName)
{
    const auto parameters = getProductParameters (plugin());
    ASSERT_FALSE (parameters.empty());

    std::set<juce::String> ids, names;

    for (auto* parameter : parameters)
    {
        const auto id = hostedIdOf (*parameter);
        // The generous length keeps long names whole; cut short, two different names could look
        // like duplicates.
        const auto name = parameter->getName (1024);

        EXPECT_TRUE (id.isNotEmpty());
        EXPECT_TRUE (name.trim().isNotEmpty()) << "parameter " << id << " has no name";
        // insert reports false for a value already in the set, which is how a duplicate shows.
        EXPECT_TRUE (ids.insert (id).second) << "id " << id << " twice";
        EXPECT_TRUE (names.insert (name).second) << "name \"" << name << "\" twice";
    }

    // getProductParameters filters the bypass out, so it has to be asked for separately.
    EXPECT_NE (plugin().getBypassParameter(), nullptr) << "a host needs a bypass parameter";
}

// Looks at both sides: findParameter hashes "power" to find the host's parameter, while the state
// lists it under the plain text id.
TEST_P (Vst3Identity, PowerExistsExactlyWhenTheProductHasAPowerSwitch)
{
    auto* power = findParameter (plugin(), "power");
    const auto state = savedStateOf (plugin());
    const auto params = paramValuesOf (*state);

    if (! identity->hasPowerParameter)
    {
        // Without a switch, neither the host nor the state may show one, and the remaining checks
        // do not apply.
        EXPECT_EQ (power, nullptr);
        EXPECT_EQ (params.count ("power"), 0u);
        return;
    }

    ASSERT_NE (power, nullptr);
    EXPECT_EQ (power->getName (1024), "Power");
    EXPECT_EQ (power->getDefaultValue(), 1.0f) << "power is on by default";
    EXPECT_EQ (power->getValue(), 1.0f);
    EXPECT_EQ (power->getNumSteps(), 2);
    ASSERT_EQ (params.count ("power"), 1u);
    // Compared as a number, so "1" and "1.0" are both accepted.
    EXPECT_EQ (params.at ("power").getDoubleValue(), 1.0);
}

// Compares the two sets in both directions. A hash can't be turned back into text, so the state's
// ids are hashed to the host's decimal form.
TEST_P (Vst3Identity, StateHasOnePARAMForEveryParameterAndNoOther)
{
    const auto state = savedStateOf (plugin());
    std::set<juce::String> fromState, fromHost;

    for (auto* child : state->getChildWithTagNameIterator ("PARAM"))
    {
        const auto id = child->getStringAttribute ("id");
        EXPECT_TRUE (id.isNotEmpty()) << "a PARAM without id";
        // This also fails when two different ids have the same hash, as the host could not tell
        // those parameters apart.
        EXPECT_TRUE (fromState.insert (juce::String (vst3ParameterIdOf (id))).second) << "PARAM " << id << " twice";
    }

    for (auto* parameter : getProductParameters (plugin()))
        fromHost.insert (hostedIdOf (*parameter));

    for (const auto& id : fromHost)
        EXPECT_EQ (fromState.count (id), 1u) << "host parameter " << id << " has no PARAM";

    // The elements are walked again, rather than the set, so that a failure can name the readable
    // id.
    for (auto* child : state->getChildWithTagNameIterator ("PARAM"))
    {
        const auto id = child->getStringAttribute ("id");
        EXPECT_EQ (fromHost.count (juce::String (vst3ParameterIdOf (id))), 1u) << "PARAM " << id << " is no host parameter";
    }
}

// The order matters: the chunk is taken while the instance is untouched, then each parameter is
// moved, and then the chunk is loaded back. Without the move, a restore that did nothing would
// pass.
TEST_P (Vst3Identity, DefaultsAreTheValuesOfAFreshStateAndItRestoresThem)
{
    const auto parameters = getProductParameters (plugin());

    for (auto* parameter : parameters)
        EXPECT_FLOAT_EQ (parameter->getValue(), parameter->getDefaultValue())
            << parameter->getName (64) << " does not start at its default";

    const auto freshChunk = getPluginChunk (plugin());
    const auto freshParams = paramValuesOf (*xmlOfChunk (freshChunk));

    for (auto* parameter : parameters)
        parameter->setValue (nonDefaultValueOf (*parameter));

    // Proves that the changes reached the state, so that the restore below has something to undo.
    ASSERT_NE (paramValuesOf (*savedStateOf (plugin())), freshParams) << "setting the parameters changed no PARAM";

    // The fresh state's PARAM values, loaded back, are the parameters' defaults.
    setPluginChunk (plugin(), freshChunk);

    // The small tolerance allows for rounding as values go through text and back.
    for (auto* parameter : parameters)
        EXPECT_NEAR (parameter->getValue(), parameter->getDefaultValue(), 1.0e-6f)
            << "the PARAM of " << parameter->getName (64) << " in a fresh state is not its default";

    EXPECT_EQ (paramValuesOf (*savedStateOf (plugin())), freshParams);
}

TEST_P (Vst3Identity, OffersTheVst3ProgramList)
{
    // A wrong count ends the test here, before the loop asks for programs that may not exist.
    ASSERT_EQ (plugin().getNumPrograms(), 128);

    // Names count from zero, so the last is "Program 127".
    for (int i = 0; i < 128; ++i)
        EXPECT_EQ (plugin().getProgramName (i), "Program " + juce::String (i));
}

// Each TEST_P of the fixture runs once per bundle, so a new test needs no registration of its own.
BA_FOR_EVERY_BUNDLE (Vst3Identity);

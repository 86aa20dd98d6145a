// The preset workflow of the test plug-in's editor as a user meets it in a host: the bundle
// loaded through the VST3 interfaces, its editor embedded in a host window, and the tool
// bar and the preset browser used with the display's pointer and keyboard. What happened
// is read back through the state the host saves and the files on disk.
#include "HostedEditor.h"
#include "Vst3BundleFixture.h"
#include "VirtualPointer.h"

#include <support/MessageLoop.h>
#include <support/Screenshots.h>

#include <cstdlib>

using namespace BA::HostTest;
using namespace std::chrono_literals;

namespace
{
class Vst3PresetWorkflow : public Vst3BundleTest
{
protected:
    void TearDown() override
    {
        hosted.reset();
        Vst3BundleTest::TearDown();

        for (const auto& folder : { userFolder(), factoryFolder(), trashFolder() })
            folder.deleteRecursively();
    }

    juce::File userFolder() const
    {
        return juce::File::getSpecialLocation (juce::File::userDocumentsDirectory).getChildFile ("Brantel Audio/BA Framework Test");
    }

    juce::File factoryFolder() const
    {
        return juce::File (std::getenv ("XDG_DATA_HOME")).getChildFile ("Brantel Audio/Presets/BA Framework Test");
    }

    juce::File trashFolder() const { return juce::File (std::getenv ("XDG_DATA_HOME")).getChildFile ("Trash"); }

    /** The plug-in's state with "Level" at a normalised value, written as a preset file;
        the value text the state gives it. */
    juce::String writePreset (const juce::File& file, float normalised)
    {
        findParameter (plugin(), "Level")->setValueNotifyingHost (normalised);
        const auto state = savedStateOf (plugin());
        file.getParentDirectory().createDirectory();
        EXPECT_TRUE (state->writeTo (file));
        return paramValuesOf (*state).at ("Level");
    }

    juce::String level() { return paramValuesOf (*savedStateOf (plugin())).at ("Level"); }
    juce::String currentPreset() { return savedStateOf (plugin())->getStringAttribute ("CurrentPreset"); }

    /** Clicks at a point of the plug-in's editor and lets the plug-in handle it. */
    void clickAt (juce::Point<int> point)
    {
        const auto onScreen = editor()->getScreenPosition() + point;
        ASSERT_TRUE (BA::HostTest::clickAt (onScreen.x, onScreen.y));
        BA::test::runMessageLoopFor (150ms);
    }

    template <typename Predicate>
    bool clickUntil (juce::Point<int> point, Predicate&& done)
    {
        clickAt (point);
        return BA::test::runMessageLoopUntil (std::forward<Predicate> (done), 3000ms);
    }

    /** The tool bar as the editor lays it out: 24 pixels high over the editor's width, small
        buttons of 30 from x = 5 overlapping by one, then the label, save, save as, delete
        and power. */
    juce::Point<int> toolBarButton (int slot) const { return { 5 + slot * 29 + 15, 11 }; }
    juce::Point<int> settingsButton() const { return toolBarButton (0); }
    juce::Point<int> previousButton() const { return toolBarButton (1); }
    juce::Point<int> nextButton() const { return toolBarButton (2); }
    juce::Point<int> bankAButton() const { return toolBarButton (5); }
    juce::Point<int> bankBButton() const { return toolBarButton (7); }
    juce::Point<int> presetLabel() const { return toolBarButton (8) + juce::Point<int> (20, 0); }
    juce::Point<int> saveButton() const { return { editor()->getWidth() + 2 - 150 - 10 - 24 + 25, 11 }; }
    juce::Point<int> saveAsButton() const { return { editor()->getWidth() + 1 - 110 - 24 + 25, 11 }; }
    juce::Point<int> deleteButton() const { return { editor()->getWidth() - 10 - 50 - 24 + 25, 11 }; }

    std::vector<std::uint32_t> editorPixels() const
    {
        const auto origin = editor()->getScreenPosition();
        return grabScreen (origin.x, origin.y, editor()->getWidth(), editor()->getHeight());
    }

    /** Clicks, or types, and waits until the editor shows something else (a dialog opened,
        a list filtered), however slowly the plug-in paints on a loaded machine. */
    template <typename Action>
    bool actAndWaitForRepaint (Action&& action)
    {
        const auto before = editorPixels();
        action();
        return BA::test::runMessageLoopUntil ([&] { return editorPixels() != before; }, 3000ms);
    }

    void screenshot (const juce::String& name)
    {
        const auto pixels = editorPixels();

        if (pixels.empty())
            return;

        juce::Image image (juce::Image::ARGB, editor()->getWidth(), editor()->getHeight(), false);

        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                image.setPixelAt (x, y, juce::Colour (pixels[(size_t) (y * image.getWidth() + x)]));

        BA::test::saveScreenshot (name, image);
    }

    juce::AudioProcessorEditor* editor() const { return hosted->get(); }

    std::unique_ptr<HostedEditor> hosted;
};
} // namespace

TEST_P (Vst3PresetWorkflow, PresetsAreSteppedComparedSavedBrowsedFilteredAndDeletedWithPointerAndKeyboard)
{
    const auto* display = std::getenv ("DISPLAY");

    if (display == nullptr || *display == 0)
        GTEST_SKIP() << "no display (the test command runs this on a virtual display)";

    if (juce::String (identity->productCode) != "FrameworkTest")
        GTEST_SKIP() << "the products keep JUCE's generic editor for now";

    if (! canDriveDisplay())
        GTEST_SKIP() << "the display has no XTEST extension";

    // Numbered 0 Default, 1 Warm (factory), 2 Clean, 3 Lead (user).
    const auto warm = factoryFolder().getChildFile ("Warm.xml");
    const auto clean = userFolder().getChildFile ("Clean.xml");
    const auto lead = userFolder().getChildFile ("Lead.xml");
    const auto warmLevel = writePreset (warm, 0.2f);
    const auto cleanLevel = writePreset (clean, 0.4f);
    const auto leadLevel = writePreset (lead, 0.6f);
    findParameter (plugin(), "Level")->setValueNotifyingHost (0.9f);

    hosted = std::make_unique<HostedEditor> (plugin());
    ASSERT_NE (editor(), nullptr);
    BA::test::runMessageLoopFor (500ms);
    ASSERT_EQ (editor()->getWidth(), 500) << "the positions below are those of the default size";
    ASSERT_EQ (editor()->getHeight(), 324);

    // Next and previous step through the catalogue.
    EXPECT_TRUE (clickUntil (nextButton(), [&] { return currentPreset() == warm.getFullPathName(); })) << currentPreset();
    EXPECT_EQ (level(), warmLevel);
    EXPECT_TRUE (clickUntil (nextButton(), [&] { return currentPreset() == clean.getFullPathName(); })) << currentPreset();
    EXPECT_EQ (level(), cleanLevel);
    EXPECT_TRUE (clickUntil (previousButton(), [&] { return currentPreset() == warm.getFullPathName(); })) << currentPreset();
    EXPECT_TRUE (clickUntil (nextButton(), [&] { return currentPreset() == clean.getFullPathName(); })) << currentPreset();

    // A/B: bank B gets its own preset; each switch brings back the other bank's state.
    EXPECT_TRUE (clickUntil (bankBButton(), [&] { return currentPreset() != clean.getFullPathName(); }));
    EXPECT_TRUE (clickUntil (nextButton(), [&] { return currentPreset() == warm.getFullPathName(); })) << currentPreset();
    EXPECT_TRUE (clickUntil (bankAButton(), [&] { return currentPreset() == clean.getFullPathName(); })) << currentPreset();
    EXPECT_EQ (level(), cleanLevel);
    EXPECT_TRUE (clickUntil (bankBButton(), [&] { return level() == warmLevel; })) << level();
    EXPECT_TRUE (clickUntil (bankAButton(), [&] { return level() == cleanLevel; })) << level();

    // Save writes the host's change into the selected user preset.
    findParameter (plugin(), "Level")->setValueNotifyingHost (0.7f);
    const auto changedLevel = level();
    EXPECT_TRUE (clickUntil (saveButton(), [&] {
        const auto saved = juce::parseXML (clean);
        return saved != nullptr && paramValuesOf (*saved)["Level"] == changedLevel;
    }));
    screenshot ("host_tool_bar_bank_a_saved");

    // Save As: the chooser opens with the name field ready; a name and Return write it.
    const auto typed = userFolder().getChildFile ("host two.xml");
    ASSERT_TRUE (actAndWaitForRepaint ([&] { clickAt (saveAsButton()); })) << "the chooser opens";
    BA::test::runMessageLoopFor (200ms);
    ASSERT_TRUE (typeText ("host two"));
    BA::test::runMessageLoopFor (200ms);
    screenshot ("host_save_as_chooser");
    ASSERT_TRUE (typeText ("\n"));
    EXPECT_TRUE (BA::test::runMessageLoopUntil ([&] { return currentPreset() == typed.getFullPathName(); }, 3000ms))
        << currentPreset();
    EXPECT_TRUE (typed.existsAsFile());

    // The label opens the browser; typed letters filter it ("lea": Clean and Lead), and a
    // click on a result loads that preset.
    ASSERT_TRUE (actAndWaitForRepaint ([&] { clickAt (presetLabel()); })) << "the browser opens";
    clickAt ({ 100, 45 }); // the filter field
    ASSERT_TRUE (actAndWaitForRepaint ([&] { ASSERT_TRUE (typeText ("lea")); })) << "the list is filtered";
    BA::test::runMessageLoopFor (200ms);
    screenshot ("host_preset_browser_filtered");
    EXPECT_TRUE (clickUntil ({ 100, 60 + 25 + 12 }, [&] { return currentPreset() == lead.getFullPathName(); })) << currentPreset();
    EXPECT_EQ (level(), leadLevel);

    // Delete asks by name, then moves the file to the trash.
    ASSERT_TRUE (actAndWaitForRepaint ([&] { clickAt (deleteButton()); })) << "the question box opens";
    BA::test::runMessageLoopFor (100ms);
    screenshot ("host_tool_bar_delete_question");
    EXPECT_TRUE (lead.existsAsFile());
    EXPECT_TRUE (clickUntil ({ 328, 234 }, [&] { return ! lead.exists(); })) << "the question box's \"Ok\"";
    EXPECT_TRUE (trashFolder().getChildFile ("files/Lead.xml").existsAsFile());
    EXPECT_TRUE (trashFolder().getChildFile ("info/Lead.xml.trashinfo").existsAsFile());
    EXPECT_TRUE (clean.existsAsFile());
    EXPECT_TRUE (warm.existsAsFile());
    screenshot ("host_tool_bar_after_delete");
}

BA_FOR_EVERY_BUNDLE (Vst3PresetWorkflow);

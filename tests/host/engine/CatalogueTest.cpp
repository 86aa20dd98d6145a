// The catalogue files, the module-name rules and the product table.
#include "HostEngineFixture.h"

#include <host/PluginCatalogue.h>

#include <framework/Platform.h>

namespace BA::HostEngineTest
{
// Allowed names are relative paths that end in a .vst3 bundle, with either kind of slash. Parent
// steps, absolute and drive paths, "." or empty parts, and paths reaching into a bundle are all
// refused.
TEST (ModuleNames, StayInsideTheVst3FolderAndNameABundle)
{
    struct Case { const char* name; bool allowed; };
    for (const auto& c : { Case { "BA Gravik V2.vst3", true }, Case { "Brantel/BA Gravik V2.vst3", true },
                           Case { "Brantel\\BA Gravik V2.vst3", true }, Case { "../BA Gravik V2.vst3", false },
                           Case { "a/../../BA Gravik V2.vst3", false }, Case { "..\\x.vst3", false },
                           Case { "/usr/lib/x.vst3", false }, Case { "C:/Program Files/x.vst3", false },
                           Case { "./x.vst3", false }, Case { "a//x.vst3", false }, Case { "", false },
                           Case { "x.vst3/Contents/x86_64-linux/x.so", false }, Case { "x.vst3/", false },
                           Case { "libevil.so", false } })
        EXPECT_EQ (Catalogue::isModuleNameAllowed (c.name), c.allowed) << c.name;

    // Backslashes become forward slashes, so one catalogue entry gives the same path whichever
    // separator it was written with.
    EXPECT_EQ (Catalogue::normaliseModuleName ("Brantel\\BA Gravik V2.vst3"), "Brantel/BA Gravik V2.vst3");
}

class CatalogueTest : public HostEngineTest
{
protected:
    // Set while the fixture is constructed, before SetUp runs.
    juce::File folder = Catalogue::getCatalogueFolders().getFirst();

    void write (const juce::String& fileName, const juce::String& text)
    {
        folder.createDirectory();
        // A failed ASSERT in a helper leaves only the helper; the test itself carries on and is
        // marked as failed.
        ASSERT_TRUE (folder.getChildFile (fileName).replaceWithText (text));
    }

    // Builds one catalogue element. The values go in unescaped, so names must not contain quotes
    // or ampersands. The attribute pruductPage must keep this spelling, because the test below
    // expects its value to arrive in productPage.
    static juce::String entry (const juce::String& name, const juce::String& file, const juce::String& tag = "PLUGIN")
    {
        return "<" + tag + " name=\"" + name + "\" format=\"VST3\" manufacturer=\"Brantel Audio\" file=\"" + file
               + "\" uniqueId=\"1234\" uid=\"5678\" pruductPage=\"https://example.invalid/" + name + "\"/>";
    }

    void TearDown() override
    {
        // Removes the whole folder and not just the files a test wrote, so no catalogue is left
        // over for the next test.
        folder.deleteRecursively();
        HostEngineTest::TearDown();
    }
};

TEST_F (CatalogueTest, ReadsEveryXmlFileAndMarksInstalledProducts)
{
    // Only the first two entries should survive. The others have a different tag, a module path
    // that is not allowed, or no name and file at all.
    write ("Ours.xml", "<KNOWNPLUGINS>" + entry (gainPlugin, gainPlugin + ".vst3") + entry ("BA Absent", "BA Absent.vst3")
                           + entry ("BA Other Tag", "x.vst3", "PLUGINX") + entry ("BA Up", "../x.vst3")
                           + entry ("BA Inside", "x.vst3/Contents/x86_64-linux/x.so") + "<PLUGIN junk=\"1\"/></KNOWNPLUGINS>");
    write ("Products.XML", "<KNOWNPLUGINS>" + entry ("BA Upper Case", "u.vst3") + "</KNOWNPLUGINS>");
    write ("Other.xml", "<PLUGINLIST>" + entry ("BA Other Root", "o.vst3") + "</PLUGINLIST>");
    write ("Broken.xml", "<KNOWNPLUGINS><PLUGIN name=");
    write ("Empty.xml", "");
    // Well-formed XML, but with elements nested 30000 deep. BA Nested is expected to be missing
    // from the table although its own entry is sound.
    write ("Nested.xml", "<KNOWNPLUGINS>" + entry ("BA Nested", "n.vst3") + juce::String::repeatedString ("<PLUGIN>", 30000)
                             + juce::String::repeatedString ("</PLUGIN>", 30000) + "</KNOWNPLUGINS>");

    // The files must be in place before the processor is made, since the checks follow without any
    // rescan.
    auto& host = makeProcessor();
    const auto& table = host.getProductTable();

    // The two are gainPlugin and BA Absent. Nothing from the other files counts, and that includes
    // Products.XML with its upper-case extension.
    EXPECT_EQ (table.size(), 2);
    EXPECT_TRUE (table[gainPlugin].installed);
    EXPECT_FALSE (table["BA Absent"].installed);
    EXPECT_EQ (table["BA Absent"].productPage, "https://example.invalid/BA Absent");
    EXPECT_TRUE (table["BA Absent"].picture.isNull());
    EXPECT_EQ (host.getKnownPluginList().getNumTypes(), 2);

    // Slot descriptions get their plug-in ids from the catalogue, by name.
    juce::PluginDescription description;
    // Only the name is filled in, so both ids below can come from nowhere but the catalogue. Read
    // as hex, "1234" is 4660.
    description.name = "BA Absent";
    host.refreshDescriptionIds (description);
    EXPECT_EQ (description.uniqueId, 0x1234); // written in hex
    EXPECT_EQ (description.deprecatedUid, 0x5678);
}

// The catalogue lists gainPlugin, but vst3Path points to a folder that holds no bundle. The
// product must therefore show as not installed, and a slot that asks for it must fail and report
// it missing.
TEST_F (CatalogueTest, Vst3PathSettingDecidesWhatIsInstalledAndWhereModulesLoadFrom)
{
    write ("Ours.xml", "<KNOWNPLUGINS>" + entry (gainPlugin, gainPlugin + ".vst3") + "</KNOWNPLUGINS>");
    const auto elsewhere = juce::File (juce::SystemStats::getEnvironmentVariable ("BA_TEST_HOME", "/tmp")).getChildFile ("elsewhere");
    elsewhere.createDirectory();
    writeHostSetting ("vst3Path", elsewhere.getFullPathName());

    auto& host = makeProcessor();
    EXPECT_FALSE (host.getProductTable()[gainPlugin].installed);

    setSlot (0, gainSlotValue (0.5f));
    EXPECT_TRUE (host.slotHasError (0));
    EXPECT_EQ (host.getMissingPlugins(), juce::StringArray (gainPlugin));
}

TEST_F (CatalogueTest, ProductPicturesComeFromTheImagesFolder)
{
    write ("Ours.xml", "<KNOWNPLUGINS>" + entry (gainPlugin, gainPlugin + ".vst3") + "</KNOWNPLUGINS>");
    // Images lies beside the catalogue folder, not in it, so TearDown doesn't reach it and the
    // test deletes it itself.
    const auto images = folder.getParentDirectory().getChildFile ("Images");
    images.createDirectory();
    juce::Image picture (juce::Image::RGB, 4, 3, true);
    juce::FileOutputStream stream (images.getChildFile (gainPlugin + ".jpg"));
    ASSERT_TRUE (juce::JPEGImageFormat().writeImageToStream (picture, stream));
    // The stream stays open until the test ends, so the buffered bytes have to be written out
    // before the processor looks for the picture.
    stream.flush();

    auto& host = makeProcessor();
    // A null image has width 0, so 4 shows that the file was found by product name and decoded.
    EXPECT_EQ (host.getProductTable()[gainPlugin].picture.getWidth(), 4);
    images.deleteRecursively();
}

// Checks the catalogue made by the build against the ids the amplifier plug-in itself reports, so
// the two can't drift apart unnoticed.
TEST (BuiltCatalogue, NamesTheBuiltProductsWithTheirRealPluginIds)
{
    const auto entries = Catalogue::readCatalogueFile (juce::File (BA_BUILT_CATALOGUE));
    const auto amplifier = describePlugin (amplifierPlugin);
    auto found = false;

    for (const auto& entry : entries)
    {
        EXPECT_EQ (entry.description.manufacturerName, "Brantel Audio");
        EXPECT_TRUE (entry.productPage.startsWith ("https://"));

        if (entry.description.name == amplifierPlugin)
        {
            found = true;
            EXPECT_EQ (entry.description.fileOrIdentifier, amplifierPlugin + ".vst3");
            EXPECT_EQ (entry.description.uniqueId, amplifier.uniqueId);
            EXPECT_EQ (entry.description.deprecatedUid, amplifier.deprecatedUid);
        }

        // Nothing built only for the tests is catalogued.
        EXPECT_FALSE (entry.description.name.contains ("Test")) << entry.description.name;
    }

    // An empty or unreadable catalogue would skip the loop and its checks, and only this line
    // would then fail.
    EXPECT_TRUE (found);
}
} // namespace BA::HostEngineTest

#pragma once

// Preset folders of the test plug-in in the tests' temporary home, and small preset files.

#include <framework/Platform.h>
#include <framework/gui/PresetCatalogue.h>

#include <FrameworkTestProcessor.h>

#include <gtest/gtest.h>

namespace BA::test
{
/** The test plug-in's three preset folders, emptied when the fixture starts and ends, and
    the trash emptied with them. */
class PresetFolderTest : public ::testing::Test
{
protected:
    void SetUp() override { clearAll(); }
    void TearDown() override { clearAll(); }

    void clearAll()
    {
        // Not File::setReadOnly (.., true): it follows links, and some trees here loop.
        for (const auto& folder : { factory(), user(), old(), otherFactory(), Platform::getTrashFolder() })
            folder.deleteRecursively (false);
    }

    juce::File factory() const { return Platform::getProgramDataFolders()[0].getChildFile ("Presets/BA Framework Test"); }
    /** The same folder below the first $XDG_DATA_DIRS entry. */
    juce::File otherFactory() const { return Platform::getProgramDataFolders()[1].getChildFile ("Presets/BA Framework Test"); }
    juce::File user() const { return Platform::getDocumentsFolder().getChildFile ("Brantel Audio/BA Framework Test"); }
    juce::File old() const { return Platform::getDocumentsFolder().getChildFile ("BA Framework Test"); }

    /** A preset of the test plug-in whose "Level" is the given value (in dB). */
    static juce::File writePreset (const juce::File& file, float level, const juce::String& product = "FrameworkTest")
    {
        file.getParentDirectory().createDirectory();
        file.replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<" + product + " version=\"1.0.0\">\r\n"
                              + "  <PARAM id=\"Level\" value=\"" + juce::String (level) + "\"/>\r\n"
                              + "  <PARAM id=\"Polarity\" value=\"1\"/>\r\n</" + product + ">\r\n");
        return file;
    }

    /** Every byte of a file, to show that it was not changed. */
    static juce::MemoryBlock bytesOf (const juce::File& file)
    {
        juce::MemoryBlock block;
        file.loadFileAsData (block);
        return block;
    }

    FrameworkTestProcessor processor;
};
} // namespace BA::test

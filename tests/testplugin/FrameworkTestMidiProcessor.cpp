/*
 * Runs the same processor under the FrameworkTestMidi product identity.
 */
#include "FrameworkTestProcessor.h"

FrameworkTestMidiProcessor::FrameworkTestMidiProcessor() : FrameworkTestProcessor (BA::Products::FrameworkTestMidi)
{
}

#pragma once

#include <framework/ProductIdentity.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>
#include <vector>

namespace BA
{
/** One product of this build, for tests and benchmarks that run every product. */
struct RegisteredProduct
{
    ProductIdentity identity;
    std::function<std::unique_ptr<juce::AudioProcessor>()> create;
};

/** Every product the build defines, the test-only ones included. */
const std::vector<RegisteredProduct>& getRegisteredProducts();
} // namespace BA

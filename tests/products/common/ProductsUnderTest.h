#pragma once

// The registered products a test program of this folder runs on: one CTest entry per
// product names it in BA_PRODUCT, so products are checked in parallel.

#include <ProductRegistry.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

namespace BA
{
// Names the product, not its address, in the test output.
inline void PrintTo (const RegisteredProduct* product, std::ostream* out)
{
    *out << product->identity.productCode;
}
} // namespace BA

namespace BA::Test
{
/** The products BA_PRODUCT names, or all. */
inline std::vector<const RegisteredProduct*> productsUnderTest()
{
    const auto* selected = std::getenv ("BA_PRODUCT");
    std::vector<const RegisteredProduct*> products;

    for (const auto& product : getRegisteredProducts())
        if (selected == nullptr || *selected == 0 || juce::String (selected) == product.identity.productCode)
            products.push_back (&product);

    return products;
}

inline std::string productTestName (const ::testing::TestParamInfo<const RegisteredProduct*>& info)
{
    return info.param->identity.productCode;
}
} // namespace BA::Test

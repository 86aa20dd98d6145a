# Products: identities, targets and the registry that tests and benchmarks use.

set(BA_MANUFACTURER_NAME "Brantel Audio")
set(BA_MANUFACTURER_CODE "BrAd")

# ba_product_identity(<productCode> <displayName> <pluginCode> <settingsName> <version>
#                     <powerParameter ON|OFF> <midiRevision older|newer>)
# Declares one row of the identity table. Every build of the product reads it from here.
function(ba_product_identity code display_name plugin_code settings_name version power midi_revision)
    set_property(GLOBAL APPEND PROPERTY BA_PRODUCT_CODES ${code})
    set_property(GLOBAL PROPERTY BA_PRODUCT_${code}_DISPLAY_NAME "${display_name}")
    set_property(GLOBAL PROPERTY BA_PRODUCT_${code}_PLUGIN_CODE "${plugin_code}")
    set_property(GLOBAL PROPERTY BA_PRODUCT_${code}_SETTINGS_NAME "${settings_name}")
    set_property(GLOBAL PROPERTY BA_PRODUCT_${code}_VERSION "${version}")
    set_property(GLOBAL PROPERTY BA_PRODUCT_${code}_POWER "${power}")
    set_property(GLOBAL PROPERTY BA_PRODUCT_${code}_MIDI_REVISION "${midi_revision}")
endfunction()

# Writes framework/ProductIdentities.h (in the build tree) with one BA::Products::<code>
# constant per row of the table.
function(ba_write_identity_header)
    get_property(codes GLOBAL PROPERTY BA_PRODUCT_CODES)
    set(text "#pragma once\n// Generated from framework/ProductIdentities.cmake: edit the table there.\n")
    string(APPEND text "#include <framework/ProductIdentity.h>\n\nnamespace BA::Products\n{\n")
    foreach(code IN LISTS codes)
        _ba_get_identity(${code} ID)
        if(ID_POWER)
            set(power true)
        else()
            set(power false)
        endif()
        string(APPEND text "inline constexpr ProductIdentity ${code} { \"${ID_DISPLAY_NAME}\", \"${code}\", \"${ID_PLUGIN_CODE}\", \"${ID_SETTINGS_NAME}\", \"${ID_VERSION}\", ${power}, MidiRevision::${ID_MIDI_REVISION} };\n")
    endforeach()
    string(APPEND text "} // namespace BA::Products\n")
    file(WRITE "${CMAKE_BINARY_DIR}/generated/framework/ProductIdentities.h.tmp" "${text}")
    configure_file("${CMAKE_BINARY_DIR}/generated/framework/ProductIdentities.h.tmp"
        "${CMAKE_BINARY_DIR}/generated/framework/ProductIdentities.h" COPYONLY)
endfunction()

function(_ba_get_identity code prefix)
    get_property(known GLOBAL PROPERTY BA_PRODUCT_CODES)
    if(NOT code IN_LIST known)
        message(FATAL_ERROR "No identity declared for product '${code}'")
    endif()
    foreach(field DISPLAY_NAME PLUGIN_CODE SETTINGS_NAME VERSION POWER MIDI_REVISION)
        get_property(value GLOBAL PROPERTY BA_PRODUCT_${code}_${field})
        set(${prefix}_${field} "${value}" PARENT_SCOPE)
    endforeach()
endfunction()

# ba_add_product(<productCode>
#     PROCESSOR <class> HEADER <header of the class>
#     SOURCES <files...>
#     [LIBRARIES <libs...>]
#     [VST3_CATEGORIES <categories...>]
#     [MIDI_INPUT] [MIDI_OUTPUT]
#     [TEST_ONLY])
#
# Creates
#   <code>_core   static library with the product's code, for the plug-in, tests and benchmarks
#   <code>        the plug-in (JUCE shared-code target) and <code>_VST3, the VST3 bundle,
#                 copied after the build into ${BA_VST3_BUILD_DIR}; its entry point makes
#                 a BA::HostedProduct of the processor (framework/HostedProduct.h), so the
#                 processor class must not be final
#
# and registers the product for the registry. TEST_ONLY products are never installed.
set(BA_VST3_BUILD_DIR "${CMAKE_BINARY_DIR}/vst3" CACHE INTERNAL "Where the built VST3 bundles are collected")

function(ba_add_product code)
    cmake_parse_arguments(ARG "MIDI_INPUT;MIDI_OUTPUT;TEST_ONLY" "PROCESSOR;HEADER"
        "SOURCES;LIBRARIES;VST3_CATEGORIES" ${ARGN})
    _ba_get_identity(${code} ID)

    set(generated_dir "${CMAKE_CURRENT_BINARY_DIR}/${code}_generated")

    add_library(${code}_core STATIC ${ARG_SOURCES})
    set_target_properties(${code}_core PROPERTIES POSITION_INDEPENDENT_CODE ON)
    target_include_directories(${code}_core PUBLIC "${CMAKE_CURRENT_SOURCE_DIR}")
    target_link_libraries(${code}_core PUBLIC ba_framework ${ARG_LIBRARIES} PRIVATE ba_compile_options)

    set(entry "${generated_dir}/PluginEntry.cpp")
    file(WRITE "${entry}.in" [=[
// Generated: the entry point JUCE's plug-in wrappers call.
#include "@ARG_HEADER@"

#include <framework/HostedProduct.h>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new BA::HostedProduct<@ARG_PROCESSOR@, JucePlugin_WantsMidiInput != 0>();
}
]=])
    configure_file("${entry}.in" "${entry}" @ONLY)

    if(ARG_MIDI_INPUT)
        set(midi_in TRUE)
    else()
        set(midi_in FALSE)
    endif()
    if(ARG_MIDI_OUTPUT)
        set(midi_out TRUE)
    else()
        set(midi_out FALSE)
    endif()
    if(NOT ARG_VST3_CATEGORIES)
        set(ARG_VST3_CATEGORIES Fx)
    endif()

    juce_add_plugin(${code}
        PRODUCT_NAME "${ID_DISPLAY_NAME}"
        COMPANY_NAME "${BA_MANUFACTURER_NAME}"
        PLUGIN_MANUFACTURER_CODE ${BA_MANUFACTURER_CODE}
        PLUGIN_CODE ${ID_PLUGIN_CODE}
        BUNDLE_ID "com.brantelaudio.${code}"
        VERSION ${ID_VERSION}
        FORMATS VST3
        IS_SYNTH FALSE
        NEEDS_MIDI_INPUT ${midi_in}
        NEEDS_MIDI_OUTPUT ${midi_out}
        IS_MIDI_EFFECT FALSE
        VST3_CATEGORIES ${ARG_VST3_CATEGORIES}
        COPY_PLUGIN_AFTER_BUILD TRUE
        VST3_COPY_DIR "${BA_VST3_BUILD_DIR}")
    target_sources(${code} PRIVATE "${entry}")
    target_link_libraries(${code} PUBLIC ${code}_core PRIVATE ba_compile_options)
    if(BA_SANITIZER)
        # Sanitizer builds run the in-process tests; the bundles are the plain build's.
        set_target_properties(${code} ${code}_VST3 PROPERTIES EXCLUDE_FROM_ALL TRUE)
    endif()

    set_property(GLOBAL APPEND PROPERTY BA_REGISTERED_PRODUCTS ${code})
    set_property(GLOBAL PROPERTY BA_PRODUCT_${code}_PROCESSOR "${ARG_PROCESSOR}")
    set_property(GLOBAL PROPERTY BA_PRODUCT_${code}_HEADER "${ARG_HEADER}")
    if(NOT ARG_TEST_ONLY)
        set_property(GLOBAL APPEND PROPERTY BA_SHIPPED_PRODUCTS ${code})
        install(DIRECTORY "${BA_VST3_BUILD_DIR}/${ID_DISPLAY_NAME}.vst3"
            DESTINATION "${BA_VST3_INSTALL_DIR}"
            COMPONENT plugins
            USE_SOURCE_PERMISSIONS)
    endif()
endfunction()

# Writes the registry of every product added so far: ba_product_registry lists their
# identities and makes their processors, for the tests and benchmarks that run every product.
function(ba_write_product_registry)
    get_property(products GLOBAL PROPERTY BA_REGISTERED_PRODUCTS)
    set(libs "")
    set(source "// Generated: every product of this build.\n#include \"ProductRegistry.h\"\n\n")
    foreach(code IN LISTS products)
        get_property(header GLOBAL PROPERTY BA_PRODUCT_${code}_HEADER)
        string(APPEND source "#include \"${header}\"\n")
        list(APPEND libs ${code}_core)
    endforeach()
    string(APPEND source "\nnamespace BA\n{\nconst std::vector<RegisteredProduct>& getRegisteredProducts()\n{\n")
    string(APPEND source "    static const std::vector<RegisteredProduct> products {\n")
    foreach(code IN LISTS products)
        get_property(processor GLOBAL PROPERTY BA_PRODUCT_${code}_PROCESSOR)
        string(APPEND source "        { Products::${code}, [] { return std::unique_ptr<juce::AudioProcessor> (new ${processor}()); } },\n")
    endforeach()
    string(APPEND source "    };\n    return products;\n}\n} // namespace BA\n")
    file(GENERATE OUTPUT "${CMAKE_BINARY_DIR}/registry/ProductRegistry.cpp" CONTENT "${source}")

    add_library(ba_product_registry STATIC "${CMAKE_BINARY_DIR}/registry/ProductRegistry.cpp")
    target_include_directories(ba_product_registry PUBLIC "${CMAKE_SOURCE_DIR}/cmake/registry")
    target_link_libraries(ba_product_registry PUBLIC ${libs} ba_framework PRIVATE ba_compile_options)
endfunction()

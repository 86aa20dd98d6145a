# JUCE is compiled once per configuration and shared by every target.
#
# JUCE's module targets are INTERFACE libraries whose sources compile again in every
# consumer. Linking them PRIVATE into one static, position-independent library and
# re-exporting that library's include directories and compile definitions compiles
# them once. Consumers link only these libraries, never a juce::juce_* module, or
# they would get a second copy of JUCE.
#
#   ba_juce       - for the plug-ins, their tests and the benchmarks
#   ba_juce_host  - the same modules with VST3 hosting, for the rig host and the
#                   tests that load the built plug-ins

pkg_check_modules(BA_CODECS REQUIRED IMPORTED_TARGET flac vorbisenc vorbisfile vorbis ogg libpng libjpeg)

set(BA_JUCE_MODULES
    juce::juce_core
    juce::juce_events
    juce::juce_data_structures
    juce::juce_graphics
    juce::juce_gui_basics
    juce::juce_gui_extra
    juce::juce_audio_basics
    juce::juce_audio_devices
    juce::juce_audio_formats
    juce::juce_audio_processors
    juce::juce_audio_utils
    juce::juce_dsp
    juce::juce_opengl)

set(BA_JUCE_CONFIG
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0
    JUCE_VST3_CAN_REPLACE_VST2=0
    JUCE_JACK=1
    JUCE_ALSA=1
    JUCE_USE_FLAC=1
    JUCE_USE_OGGVORBIS=1
    JUCE_STRICT_REFCOUNTEDPOINTER=1
    JUCE_SILENCE_XCODE_15_LINKER_WARNING=1)

function(ba_add_juce_library target)
    cmake_parse_arguments(ARG "" "" "DEFINITIONS" ${ARGN})

    add_library(${target} STATIC)
    set_target_properties(${target} PROPERTIES
        POSITION_INDEPENDENT_CODE ON
        VISIBILITY_INLINES_HIDDEN ON
        CXX_VISIBILITY_PRESET hidden
        C_VISIBILITY_PRESET hidden)

    target_link_libraries(${target}
        PRIVATE ${BA_JUCE_MODULES} juce::juce_recommended_config_flags
        PUBLIC PkgConfig::BA_CODECS)

    target_compile_definitions(${target} PUBLIC ${BA_JUCE_CONFIG} ${ARG_DEFINITIONS})

    # Re-export what the modules give their consumers (include paths, module
    # availability flags, library dependencies), without their sources.
    target_include_directories(${target} INTERFACE
        $<TARGET_PROPERTY:${target},INCLUDE_DIRECTORIES>)
    target_compile_definitions(${target} INTERFACE
        $<TARGET_PROPERTY:${target},COMPILE_DEFINITIONS>)
    # System libraries only: linking another juce_* module would compile it again.
    set(system_libs juce::juce_atomic_wrapper)
    foreach(module IN LISTS BA_JUCE_MODULES)
        get_target_property(libs ${module} INTERFACE_LINK_LIBRARIES)
        foreach(lib IN LISTS libs)
            if(lib MATCHES "^juce::pkgconfig_" OR NOT lib MATCHES "^(juce::)?juce_")
                list(APPEND system_libs ${lib})
            endif()
        endforeach()
    endforeach()
    list(REMOVE_DUPLICATES system_libs)
    target_link_libraries(${target} INTERFACE ${system_libs})
    target_compile_features(${target} PUBLIC cxx_std_17)
endfunction()

ba_add_juce_library(ba_juce
    DEFINITIONS JUCE_PLUGINHOST_VST3=0)

ba_add_juce_library(ba_juce_host
    DEFINITIONS JUCE_PLUGINHOST_VST3=1)

# Warnings and optimisation for the project's own code.
add_library(ba_compile_options INTERFACE)
target_link_libraries(ba_compile_options INTERFACE
    juce::juce_recommended_config_flags
    juce::juce_recommended_warning_flags)
target_compile_options(ba_compile_options INTERFACE ${BA_SANITIZER_OWN_CODE_FLAGS})

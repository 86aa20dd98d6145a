# Resources made at build time: pictures drawn by our own code and files of Debian
# packages (the typeface), embedded in the binary as data.
#
# ba_add_generated_resources(<target>
#     NAMESPACE <C++ namespace>
#     [RECIPES <sources...>]          drawing code; each source registers its pictures
#                                     with BA_ART_RECIPE (framework/art/ArtRecipes.h)
#     [IMAGES <recipe names...>]      the pictures to draw, embedded as <name>; "<name>@<N>"
#                                     embeds a tall picture (a film strip) in N bands that
#                                     decode side by side (BA::EmbeddedImage::bands)
#     [FILES <symbol>=<path>...])     files embedded as they are
#
# Creates the static library <target> with the header <NAMESPACE>.h ("::" becomes "_"),
# declaring for each resource `extern const unsigned char <symbol>[]` and `<symbol>Size`,
# and for each banded picture `<symbol>Bands`, `<symbol>BandSizes` and `<symbol>BandCount`.
# The drawn pictures are also written as PNGs to <build>/art/<target>/ to be looked at.
# The one typeface of every editor (and of the lettering drawn into the pictures): Lato
# Medium from Debian's fonts-lato, under the SIL Open Font License 1.1, which allows
# embedding it in software.
find_file(BA_UI_FONT_FILE Lato-Medium.ttf
    PATHS /usr/share/fonts/truetype/lato
    NO_DEFAULT_PATH)
if(NOT BA_UI_FONT_FILE)
    message(FATAL_ERROR "Lato-Medium.ttf not found: install the Debian package fonts-lato (scripts/setup-debian.sh)")
endif()

set(BA_ART_SOURCE_DIR "${CMAKE_SOURCE_DIR}/framework/art")

function(ba_add_generated_resources target)
    cmake_parse_arguments(ARG "" "NAMESPACE" "RECIPES;IMAGES;FILES" ${ARGN})
    string(REPLACE "::" "_" header_stem "${ARG_NAMESPACE}")
    set(out_dir "${CMAKE_CURRENT_BINARY_DIR}/${target}_generated")
    set(header "${out_dir}/${header_stem}.h")
    set(source "${out_dir}/${header_stem}.cpp")
    set(png_dir "${CMAKE_BINARY_DIR}/art/${target}")

    set(generator ${target}_generator)
    add_executable(${generator} ${ARG_RECIPES} "${BA_ART_SOURCE_DIR}/ResourceToolMain.cpp")
    target_link_libraries(${generator} PRIVATE ba_art ba_compile_options)

    set(file_args "")
    set(file_deps "")
    foreach(entry IN LISTS ARG_FILES)
        string(REGEX MATCH "^([^=]+)=(.+)$" matched "${entry}")
        if(NOT matched)
            message(FATAL_ERROR "ba_add_generated_resources: FILES entries are <symbol>=<path>, not '${entry}'")
        endif()
        list(APPEND file_args --file "${entry}")
        list(APPEND file_deps "${CMAKE_MATCH_2}")
    endforeach()

    add_custom_command(OUTPUT "${header}" "${source}"
        COMMAND ${generator} --namespace "${ARG_NAMESPACE}" --header "${header}" --source "${source}"
                --png-dir "${png_dir}" --font "${BA_UI_FONT_FILE}" ${file_args} ${ARG_IMAGES}
        DEPENDS ${generator} ${file_deps} "${BA_UI_FONT_FILE}"
        COMMENT "Drawing and embedding the resources of ${target}"
        VERBATIM)

    add_library(${target} STATIC "${source}" "${header}")
    set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
    target_include_directories(${target} PUBLIC "${out_dir}")
    target_compile_features(${target} PUBLIC cxx_std_17)
endfunction()

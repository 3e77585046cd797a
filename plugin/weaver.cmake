# The plug-in class and its files (tw_plugin_core), the two plug-in library builds and the tool
# that writes the default patch at install time. Included by plugin/CMakeLists.txt.
# The text patch writer and reader, and the default patch that an install writes.
add_library(tw_patch_text STATIC patch_text.cpp default_patch.cpp)
target_include_directories(tw_patch_text PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(tw_patch_text PUBLIC tw_params tw_presets)

add_library(tw_plugin_core STATIC
    midi_control_map.cpp
    weaver.cpp
    weaver_parameters.cpp
    weaver_patch.cpp
    weaver_program.cpp
)
target_include_directories(tw_plugin_core PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(tw_plugin_core PUBLIC tw_patch_text tw_apply tw_params tw_engine tw_presets tw_vst)

# Both builds from one source; they differ only in identity.
foreach(build IN ITEMS instrument effect)
    if(build STREQUAL "effect")
        set(target tw_plugin_effect)
        set(output "Tarn Weave 2 Efx")
        set(effect 1)
    else()
        set(target tw_plugin_instrument)
        set(output "Tarn Weave 2")
        set(effect 0)
    endif()
    add_library(${target} SHARED plugin_entry.cpp)
    target_compile_definitions(${target} PRIVATE TW_EFFECT_BUILD=${effect})
    target_link_libraries(${target} PRIVATE tw_plugin_core)
    set_target_properties(${target} PROPERTIES OUTPUT_NAME "${output}" PREFIX "")
    tw_plugin_link_options(${target})
    tw_vst_plugin_exports(${target})
endforeach()

# Install: both builds into the plug-in folder, the instrument build, named after the product,
# into the install directory as well (the standalone program loads it from there).
include(${PROJECT_SOURCE_DIR}/cmake/TwInstall.cmake OPTIONAL RESULT_VARIABLE tw_install_rules)
if(NOT tw_install_rules)
    set(TW_INSTALL_DIR "$ENV{HOME}/.local/share/velmora/Tarn Weave 2" CACHE PATH "Install directory")
    set(TW_VST_DIR "$ENV{HOME}/.vst" CACHE PATH "Folder for the plug-in builds")
endif()
install(TARGETS tw_plugin_instrument tw_plugin_effect LIBRARY DESTINATION "${TW_VST_DIR}")
install(TARGETS tw_plugin_instrument LIBRARY DESTINATION "${TW_INSTALL_DIR}")

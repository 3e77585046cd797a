# Project-wide compile settings: warnings and sanitizers.
# Compiler cache where one is installed (several build trees of one checkout share it).
find_program(TW_CCACHE ccache)
if(TW_CCACHE)
    set(CMAKE_C_COMPILER_LAUNCHER ${TW_CCACHE})
    set(CMAKE_CXX_COMPILER_LAUNCHER ${TW_CCACHE})
endif()
add_compile_options(-Wall -Wextra -Wpedantic -Wno-missing-field-initializers)
# GCC 12 reports false -Wrestrict positives inside std::string at -O2 and above (fixed in 13).
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    add_compile_options(-Wno-restrict)
endif()
# Unique symbols (function statics of inline library code) would keep a loaded shared library
# from ever being unloaded; libraries that a host loads and releases must unload for real.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    add_compile_options(-fno-gnu-unique)
endif()
if(TW_WERROR)
    add_compile_options(-Werror)
endif()

if(TW_SANITIZE STREQUAL "address")
    # GCC leaves float-to-integer overflow out of "undefined"; clang's fuzz build has it.
    add_compile_options(-fsanitize=address,undefined,float-cast-overflow -fno-omit-frame-pointer
                        -fno-sanitize-recover=undefined,float-cast-overflow)
    add_link_options(-fsanitize=address,undefined,float-cast-overflow)
elseif(TW_SANITIZE STREQUAL "thread")
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
elseif(TW_SANITIZE STREQUAL "fuzzer")
    # libFuzzer build (clang): coverage for every library, ASan + UBSan; the fuzz targets add
    # the fuzzer's main at link time (tw_add_fuzz_target).
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        message(FATAL_ERROR "TW_SANITIZE=fuzzer needs clang (CC=clang CXX=clang++)")
    endif()
    # Assertions stay on whatever the build type.
    add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                        -fno-sanitize-recover=undefined -UNDEBUG)
    add_link_options(-fsanitize=address,undefined)
elseif(NOT TW_SANITIZE STREQUAL "none")
    message(FATAL_ERROR "TW_SANITIZE must be none, address, thread or fuzzer")
endif()

# Shared libraries that a host loads: hidden symbols, bound to themselves so that two
# loaded builds never share globals, and no undefined symbols left for the host.
# (clang's sanitizer runtimes live in the executable, so a fuzz build leaves their symbols open.)
function(tw_plugin_link_options target)
    target_link_options(${target} PRIVATE -Wl,-Bsymbolic)
    if(NOT TW_SANITIZE STREQUAL "fuzzer")
        target_link_options(${target} PRIVATE -Wl,--no-undefined)
    endif()
endfunction()

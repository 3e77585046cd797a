# tw_add_test(NAME <name> SOURCES <files...> [LIBS <targets...>] [DEPENDS <targets...>]
#             [SET all|threaded|integration] [LABELS <labels...>])
#
# Defines a GoogleTest executable when the build tree's TW_TEST_SET asks for tests of its set
# (SET all by default; the "all" tree also takes "threaded" tests so they run under ASan too).
# Every test target joins the `tw_tests` target, which is what the test command builds.
function(tw_add_test)
    cmake_parse_arguments(T "" "NAME;SET" "SOURCES;LIBS;DEPENDS;LABELS" ${ARGN})
    if(NOT T_SET)
        set(T_SET all)
    endif()
    if(TW_TEST_SET STREQUAL "all")
        if(T_SET STREQUAL "integration")
            return()
        endif()
    elseif(NOT TW_TEST_SET STREQUAL T_SET)
        return()
    endif()
    find_package(GTest REQUIRED)
    include(GoogleTest)
    add_executable(${T_NAME} ${T_SOURCES})
    target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
    target_include_directories(${T_NAME} PRIVATE ${PROJECT_SOURCE_DIR})
    # Where tests find files kept in the source tree (__FILE__ may be relative under a compiler
    # cache).
    target_compile_definitions(${T_NAME} PRIVATE TW_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
    if(T_DEPENDS)
        add_dependencies(${T_NAME} ${T_DEPENDS})
    endif()
    gtest_discover_tests(${T_NAME} DISCOVERY_TIMEOUT 60
                         PROPERTIES LABELS "${T_SET};${T_LABELS}")
    if(NOT TARGET tw_tests)
        add_custom_target(tw_tests)
    endif()
    add_dependencies(tw_tests ${T_NAME})
endfunction()

# tw_add_fuzz_target(NAME <name> SOURCES <files...> [LIBS <targets...>] [DEPENDS <targets...>])
#
# Defines a libFuzzer target in the "fuzz" tree (TW_TEST_SET=fuzz, TW_SANITIZE=fuzzer) and
# nothing elsewhere. Every fuzz target joins the `tw_fuzz` target.
function(tw_add_fuzz_target)
    cmake_parse_arguments(F "" "NAME" "SOURCES;LIBS;DEPENDS" ${ARGN})
    if(NOT TW_TEST_SET STREQUAL "fuzz")
        return()
    endif()
    if(NOT TW_SANITIZE STREQUAL "fuzzer")
        message(FATAL_ERROR "The fuzz targets need TW_SANITIZE=fuzzer")
    endif()
    add_executable(${F_NAME} ${F_SOURCES})
    target_link_libraries(${F_NAME} PRIVATE ${F_LIBS})
    target_include_directories(${F_NAME} PRIVATE ${PROJECT_SOURCE_DIR})
    target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
    # Libraries loaded at run time find the coverage and sanitizer hooks in the executable.
    set_target_properties(${F_NAME} PROPERTIES ENABLE_EXPORTS ON)
    if(F_DEPENDS)
        add_dependencies(${F_NAME} ${F_DEPENDS})
    endif()
    if(NOT TARGET tw_fuzz)
        add_custom_target(tw_fuzz)
    endif()
    add_dependencies(tw_fuzz ${F_NAME})
endfunction()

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

# Adds each listed folder that holds a CMakeLists.txt, so a subsystem joins the build
# by adding its own CMakeLists.txt, without edits elsewhere.
function(tw_add_subdirs)
    foreach(dir IN LISTS ARGN)
        # The glob makes the build re-run CMake when the folder gains its CMakeLists.txt.
        file(GLOB present CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt")
        if(present)
            add_subdirectory(${dir})
        endif()
    endforeach()
endfunction()

# Adds every immediate subfolder of the current folder that holds a CMakeLists.txt.
function(tw_add_all_subdirs)
    file(GLOB children CONFIGURE_DEPENDS LIST_DIRECTORIES true RELATIVE "${CMAKE_CURRENT_SOURCE_DIR}"
         "${CMAKE_CURRENT_SOURCE_DIR}/*")
    list(SORT children)
    foreach(child IN LISTS children)
        if(IS_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}/${child}"
           AND EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt")
            add_subdirectory(${child})
        endif()
    endforeach()
endfunction()

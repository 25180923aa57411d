# The test targets as both platforms build them, from the lists
# tests/CMakeLists.txt makes. test_definitions holds what a platform adds to
# every test target's definitions (Windows: its API's flavour). The helpers
# land in this folder's build folder, where the tests look for them.
set(test_binary_dir ${CMAKE_CURRENT_BINARY_DIR})

# The support library and the helper programs that the tests start as real
# second processes; helper_targets names the helpers for the caller.
function(arlimat_test_support)
  add_library(arlimat_test_support STATIC ${support_sources})
  target_include_directories(arlimat_test_support PUBLIC
    ${CMAKE_CURRENT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(arlimat_test_support PUBLIC arlimat_tool GTest::gtest)
  target_compile_definitions(arlimat_test_support PRIVATE
    ${test_definitions}
    ARLIMAT_BINARY="$<TARGET_FILE:arlimat>"
    ARLIMAT_HELPER_DIR="${test_binary_dir}")
  set(helpers)
  foreach(helper ${helper_mains})
    get_filename_component(name ${helper} NAME_WE)
    string(REGEX REPLACE "_main$" "" name ${name})
    add_executable(${name} ${helper})
    target_link_libraries(${name} PRIVATE arlimat_test_support)
    target_compile_definitions(${name} PRIVATE ${test_definitions})
    list(APPEND helpers ${name})
  endforeach()
  set(helper_targets ${helpers} PARENT_SCOPE)
endfunction()

# One test program from SOURCES: GoogleTest's main, the paths of what its
# tests run, and all of that built before it.
function(arlimat_test_program name)
  add_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE arlimat_test_support GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    ${test_definitions}
    ARLIMAT_BINARY="$<TARGET_FILE:arlimat>"
    ARLIMAT_HELPER_DIR="${test_binary_dir}"
    ARLIMAT_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    ARLIMAT_EXAMPLE_BASES="$<TARGET_FILE:arlimat_example_bases>")
  add_dependencies(${name} arlimat arlimat_example_bases ${helper_targets})
endfunction()

# The Windows tests, from the lists tests/CMakeLists.txt makes. Each suite is
# one test for ctest, run under Wine by the cross-compiling emulator: a Wine
# process takes long to start, and one per test case would cost more than
# the cases themselves. The suite's own output names each case.
# GCC 12 at -O3 reports overlaps inside std::string concatenation that
# cannot happen; the tests concatenate paths everywhere.
add_compile_options(-Wno-restrict)
set(windows_definitions UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX)

add_library(arlimat_test_support STATIC ${support_sources})
target_include_directories(arlimat_test_support PUBLIC ${CMAKE_CURRENT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(arlimat_test_support PUBLIC arlimat_tool GTest::gtest)
target_compile_definitions(arlimat_test_support PRIVATE
  ${windows_definitions}
  ARLIMAT_BINARY="$<TARGET_FILE:arlimat>"
  ARLIMAT_HELPER_DIR="${CMAKE_CURRENT_BINARY_DIR}")

foreach(helper ${helper_mains})
  get_filename_component(name ${helper} NAME_WE)
  string(REGEX REPLACE "_main$" "" name ${name})
  add_executable(${name} ${helper})
  target_link_libraries(${name} PRIVATE arlimat_test_support)
  target_compile_definitions(${name} PRIVATE ${windows_definitions})
  list(APPEND helper_targets ${name})
endforeach()

foreach(dir ${test_dirs})
  add_executable(${dir}_tests ${${dir}_sources})
  target_link_libraries(${dir}_tests PRIVATE arlimat_test_support GTest::gtest_main)
  target_compile_definitions(${dir}_tests PRIVATE
    ${windows_definitions}
    ARLIMAT_BINARY="$<TARGET_FILE:arlimat>"
    ARLIMAT_HELPER_DIR="${CMAKE_CURRENT_BINARY_DIR}"
    ARLIMAT_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    ARLIMAT_EXAMPLE_BASES="$<TARGET_FILE:arlimat_example_bases>")
  add_dependencies(${dir}_tests arlimat arlimat_example_bases ${helper_targets})
endforeach()

# The lock waits take most of the end-to-end time; apart, they run beside
# the rest.
add_test(NAME windows.platform COMMAND platform_tests)
add_test(NAME windows.msgbase COMMAND msgbase_tests)
add_test(NAME windows.tool COMMAND tool_tests)
add_test(NAME windows.e2e COMMAND e2e_tests --gtest_filter=-*BaseLock*)
add_test(NAME windows.e2e_lock COMMAND e2e_tests --gtest_filter=*BaseLock*)
set_tests_properties(windows.platform windows.msgbase windows.tool windows.e2e
                     windows.e2e_lock PROPERTIES LABELS windows)

# The stress tests, under the label "stress" as on POSIX, so that a run can
# pick or skip them.
add_executable(stress_tests ${stress_sources})
target_link_libraries(stress_tests PRIVATE arlimat_test_support GTest::gtest_main)
target_compile_definitions(stress_tests PRIVATE
  ${windows_definitions}
  ARLIMAT_BINARY="$<TARGET_FILE:arlimat>")
add_dependencies(stress_tests arlimat ${helper_targets})
add_test(NAME windows.stress COMMAND stress_tests)
set_tests_properties(windows.stress PROPERTIES LABELS stress TIMEOUT 300)

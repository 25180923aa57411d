# The Windows tests: the suites whose subject is the same on both systems,
# built from the same sources, and the Windows platform's own. Each suite is
# one test for ctest, run under Wine by the cross-compiling emulator: a Wine
# process takes long to start, and one per test case would cost more than
# the cases themselves.
# GCC 12 at -O3 reports overlaps inside std::string concatenation that
# cannot happen; the tests concatenate paths everywhere.
add_compile_options(-Wno-restrict)

set(support_sources
  support/config_dir.cc
  support/faulty_os.cc
  support/header_bytes.cc
  support/layer_fixture.cc
  support/log_stamps.cc
  support/temp_dir.cc
  support/windows/process.cc)
add_library(arlimat_test_support STATIC ${support_sources})
target_include_directories(arlimat_test_support PUBLIC ${CMAKE_CURRENT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(arlimat_test_support PUBLIC arlimat_tool GTest::gtest)
target_compile_definitions(arlimat_test_support PRIVATE
  UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX
  ARLIMAT_BINARY="$<TARGET_FILE:arlimat>"
  ARLIMAT_HELPER_DIR="${CMAKE_CURRENT_BINARY_DIR}")

add_executable(lock_holder support/windows/lock_holder_main.cc)

set(platform_tests platform/text_file_test.cc platform/ticks_test.cc
    platform/locked_read_test.cc platform/windows_os_test.cc)
set(msgbase_tests msgbase/header_test.cc msgbase/header_io_test.cc
    msgbase/api_test.cc msgbase/sharing_test.cc msgbase/squish_area_test.cc
    msgbase/area_probe_test.cc)
set(tool_tests tool/output_test.cc tool/config_scan_test.cc tool/reset_test.cc)
set(e2e_tests e2e/cli_test.cc e2e/log_test.cc e2e/report_test.cc
    e2e/reset_test.cc e2e/lock_test.cc e2e/config_test.cc)

foreach(dir platform msgbase tool e2e)
  add_executable(${dir}_tests ${${dir}_tests})
  target_link_libraries(${dir}_tests PRIVATE arlimat_test_support GTest::gtest_main)
  target_compile_definitions(${dir}_tests PRIVATE
    UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX
    ARLIMAT_BINARY="$<TARGET_FILE:arlimat>"
    ARLIMAT_HELPER_DIR="${CMAKE_CURRENT_BINARY_DIR}"
    ARLIMAT_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    ARLIMAT_EXAMPLE_BASES="$<TARGET_FILE:arlimat_example_bases>")
  add_dependencies(${dir}_tests arlimat arlimat_example_bases lock_holder)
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

# The Windows tests, from the lists tests/CMakeLists.txt makes. Each suite is
# one test for ctest, run under Wine by the cross-compiling emulator: a Wine
# process takes long to start, and one per test case would cost more than
# the cases themselves. The suite's own output names each case.
# GCC 12 at -O3 reports overlaps inside std::string concatenation that
# cannot happen; the tests concatenate paths everywhere.
add_compile_options(-Wno-restrict)
set(test_definitions UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX)

arlimat_test_support()
foreach(dir ${test_dirs})
  arlimat_test_program(${dir}_tests ${${dir}_sources})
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
arlimat_test_program(stress_tests ${stress_sources})
add_test(NAME windows.stress COMMAND stress_tests)
set_tests_properties(windows.stress PROPERTIES LABELS stress TIMEOUT 300)

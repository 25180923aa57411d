# The Windows package: a ZIP with arlimat.exe (linked statically, so no DLL
# comes with it), the README, a quick start and the licence as text with
# CR LF, the man page as plain text and the examples: a squish.cfg with CR LF
# that names its bases the DOS way, a batch file that writes the bases it
# names with arlimat_example_bases.exe, so that a first run shows a report,
# and a nightly batch file with the scheduled task that runs it.
find_program(ARLIMAT_GROFF groff REQUIRED)
set(manual ${PROJECT_BINARY_DIR}/package/arlimat.txt)
# Plain ASCII without overstrikes or escape sequences, with CR LF, so that
# any Windows editor shows it as it is; a section on Windows goes in before
# SEE ALSO.
set(windows_section ${CMAKE_CURRENT_LIST_DIR}/windows-manual.1)
add_custom_command(OUTPUT ${manual}
                   COMMAND sh -c "awk -v f=\"$2\" '/^\\.SH SEE ALSO/{while((getline l < f)>0)print l}{print}' \"$0\" | ${ARLIMAT_GROFF} -man -Tascii -P-cbou | sed 's/$/\\r/' >\"$1\""
                           ${PROJECT_SOURCE_DIR}/docs/arlimat.1 ${manual} ${windows_section}
                   DEPENDS ${PROJECT_SOURCE_DIR}/docs/arlimat.1 ${windows_section} VERBATIM)
# The licence as Notepad shows it: the copyright file without its Debian
# indent and paragraph dots.
set(licence ${PROJECT_BINARY_DIR}/package/LICENSE.txt)
add_custom_command(OUTPUT ${licence}
                   COMMAND sh -c "sed -e 's/^ \\.$//' -e 's/^ //' -e 's/$/\\r/' \"$0\" >\"$1\""
                           ${PROJECT_SOURCE_DIR}/packaging/debian/copyright ${licence}
                   DEPENDS ${PROJECT_SOURCE_DIR}/packaging/debian/copyright VERBATIM)
add_custom_target(arlimat_manual ALL DEPENDS ${manual} ${licence})

install(TARGETS arlimat RUNTIME DESTINATION .)
install(FILES README.md ${manual} ${licence} ${CMAKE_CURRENT_LIST_DIR}/windows/QUICKSTART.txt
        DESTINATION .)
install(FILES examples/windows/squish.cfg examples/windows/make_bases.bat
              examples/windows/arlimat-nightly.bat examples/windows/arlimat-task.xml
        DESTINATION examples)
install(TARGETS arlimat_example_bases RUNTIME DESTINATION examples)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME arlimat)
set(CPACK_PACKAGE_VERSION 4.4.0)
set(CPACK_PACKAGE_VENDOR "Arlimat developers")
set(CPACK_PACKAGE_FILE_NAME arlimat-4.4.0-win64)
# The files sit at the top of the ZIP, so that unpacked into C:\Arlimat (as
# Explorer's Extract All is told) arlimat.exe is C:\Arlimat\arlimat.exe.
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
set(CPACK_STRIP_FILES ON)
include(CPack)

if(ARLIMAT_TESTS)
  add_test(NAME packaging.zip_runs_under_wine
           COMMAND sh ${PROJECT_SOURCE_DIR}/tests/packaging/windows_zip.sh
                   ${CMAKE_CPACK_COMMAND} ${PROJECT_BINARY_DIR}
                   ${PROJECT_SOURCE_DIR}/tests/packaging/example_run.sh
                   ${CMAKE_RC_COMPILER})
  set_tests_properties(packaging.zip_runs_under_wine PROPERTIES
                       LABELS "packaging;windows" SKIP_RETURN_CODE 77)
endif()

# Installation and the Debian package; the Windows build makes a ZIP.
if(WIN32)
  include(packaging/windows.cmake)
  return()
endif()
include(GNUInstallDirs)

set(CPACK_PACKAGE_VERSION 4.4.0)
set(ARLIMAT_MAINTAINER "Arlimat developers <arlimat@example.org>"
    CACHE STRING "Maintainer of the Debian package, as Name <address>")

# Debian wants the man page and the changelog compressed, at the highest
# level and without a time stamp, so that rebuilds give the same bytes.
find_program(ARLIMAT_GZIP gzip REQUIRED)
set(pkg_dir ${PROJECT_BINARY_DIR}/package)
configure_file(packaging/debian/changelog.in ${pkg_dir}/changelog @ONLY)
foreach(doc "docs/arlimat.1;${PROJECT_SOURCE_DIR}/docs/arlimat.1"
            "changelog;${pkg_dir}/changelog")
  list(GET doc 0 name)
  list(GET doc 1 source)
  get_filename_component(name ${name} NAME)
  add_custom_command(OUTPUT ${pkg_dir}/${name}.gz
                     COMMAND sh -c "${ARLIMAT_GZIP} -9 -n -c \"$0\" >\"$1\""
                             ${source} ${pkg_dir}/${name}.gz
                     DEPENDS ${source} VERBATIM)
  list(APPEND compressed_docs ${pkg_dir}/${name}.gz)
endforeach()
add_custom_target(arlimat_compressed_docs ALL DEPENDS ${compressed_docs})

install(TARGETS arlimat RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${pkg_dir}/arlimat.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${pkg_dir}/changelog.gz packaging/debian/copyright
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES examples/squish.cfg DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
install(DIRECTORY examples/cron examples/systemd examples/monitoring
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
# Where bash-completion loads a command's completion from on first use.
install(FILES packaging/bash-completion/arlimat
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME arlimat)
set(CPACK_PACKAGE_VENDOR "Arlimat developers")
set(CPACK_PACKAGE_CONTACT "${ARLIMAT_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "set the limits in Squish message-base headers from squish.cfg")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${ARLIMAT_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# CPack puts the summary above this as the synopsis line.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "The limits that squish.cfg gives a message area (maximum number of
messages, protected messages, age in days) take effect only once they stand
in the area's base header. Arlimat writes them into every Squish base header,
under the byte-range lock that other mail programs use, or reports the limits
the headers hold.")

find_program(ARLIMAT_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(ARLIMAT_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  # Without dpkg-shlibdeps name what any C++ program built with g++ links.
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libgcc-s1, libstdc++6")
endif()

include(CPack)

if(ARLIMAT_TESTS)
  set(packaging_tests ${PROJECT_SOURCE_DIR}/tests/packaging)
  add_test(NAME packaging.man_page_lints_clean
           COMMAND sh ${packaging_tests}/man_lint.sh
                   ${PROJECT_SOURCE_DIR}/docs/arlimat.1)
  add_test(NAME packaging.install_runs_usage
           COMMAND sh ${packaging_tests}/install.sh
                   ${CMAKE_COMMAND} ${PROJECT_BINARY_DIR})
  # Only a build with the hardening flags makes a package lintian can pass
  # as hardened; the sanitizer build keeps its own flags.
  if(ARLIMAT_HARDENED)
    set(hardening hardened)
  else()
    set(hardening not-hardened)
  endif()
  add_test(NAME packaging.deb_holds_binary_and_man_page
           COMMAND sh ${packaging_tests}/deb.sh
                   ${CMAKE_CPACK_COMMAND} ${PROJECT_BINARY_DIR} ${hardening})
  find_program(ARLIMAT_BASH bash)
  if(ARLIMAT_BASH)
    add_test(NAME packaging.bash_completion_offers_options_and_tags
             COMMAND ${ARLIMAT_BASH} ${packaging_tests}/completion.sh
                     $<TARGET_FILE:arlimat>
                     ${PROJECT_SOURCE_DIR}/packaging/bash-completion/arlimat)
    set_tests_properties(packaging.bash_completion_offers_options_and_tags
                         PROPERTIES LABELS packaging)
  endif()
  set_tests_properties(packaging.man_page_lints_clean
                       packaging.install_runs_usage
                       packaging.deb_holds_binary_and_man_page
                       PROPERTIES LABELS packaging)
  # Both run this build tree's install script, which writes its install
  # manifest into the tree.
  set_tests_properties(packaging.install_runs_usage
                       packaging.deb_holds_binary_and_man_page
                       PROPERTIES RESOURCE_LOCK arlimat_install_manifest)
  set_tests_properties(packaging.deb_holds_binary_and_man_page
                       PROPERTIES SKIP_RETURN_CODE 77)
endif()

# Installation and the Debian package.
#
# `cmake --install` puts three pieces under the prefix: the program in bin/, its manual page in
# share/man/man1/ and the sample issue in share/vesk/. The program reads the issue from the
# current directory, so the installed copy is only there to be read in place or copied.
#
# Nothing is stripped: a run-time error names a place in the executable, and addr2line needs
# the line table of the installed copy to turn it into a source line. Build RelWithDebInfo (the
# default) for a package; do not use `cmake --install --strip`.

include(GNUInstallDirs)

install(TARGETS vesk RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES doc/vesk.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES data/VESK-01.DAT DESTINATION ${CMAKE_INSTALL_DATADIR}/vesk)

if (CMAKE_BUILD_TYPE MATCHES "^(Release|MinSizeRel)$")
    message(WARNING "A ${CMAKE_BUILD_TYPE} build has no line table: addr2line cannot name the "
                    "source line of a run-time error. Use RelWithDebInfo for an installed vesk.")
endif ()

set(VESK_PACKAGE_MAINTAINER "vesk maintainers <maintainers@users.noreply.c-seed-0a725fda.example>"
    CACHE STRING "Maintainer named in the Debian package")

set(CPACK_PACKAGE_NAME vesk)
set(CPACK_PACKAGE_VENDOR "vesk maintainers")
set(CPACK_PACKAGE_CONTACT "${VESK_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
# The package's long description; Debian wants its lines shorter than 80 columns.
set(CPACK_PACKAGE_DESCRIPTION
    "vesk shows issue 07/94 of a text-art group's monthly newsletter, made in
1994 for a PC under DOS, as it looked and behaved there: a menu of the
issue's eight sections and a scrolling viewer, on an emulated 80x25 PC
colour text screen with a DOS ANSI console driver drawing the art. It runs
in a UTF-8 colour terminal of at least 80x25 cells.

The sample issue is installed as /usr/share/vesk/VESK-01.DAT; vesk reads
the issue from the current directory.")
set(CPACK_GENERATOR DEB)
set(CPACK_STRIP_FILES OFF)
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git" "/build[^/]*/")

set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VESK_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
find_program(VESK_DPKG_SHLIBDEPS dpkg-shlibdeps)
if (VESK_DPKG_SHLIBDEPS)
    # The dependencies, with their versions, come from the libraries the executable links.
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else ()
    message(STATUS "dpkg-shlibdeps not found (package dpkg-dev): the Debian package declares "
                   "its dependencies without versions")
    # libstdc++ and libgcc are linked into the program (CMakeLists.txt).
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6")
endif ()

include(CPack)

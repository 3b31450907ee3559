# Installation and the Debian packages.
#
# `cmake --install` puts the program in bin/, its manual page (gzip -9n, as Debian installs
# manual pages) in share/man/man1/, the licence and the changelog in share/doc/vesk/ and the
# sample issue in share/vesk/. The program reads the issue from the current directory, so the
# installed copy is only there to be read in place or copied.
#
# A run-time error names a place in the executable, and addr2line needs the line table of that
# executable to turn it into a source line. `cmake --install` keeps the line table: build
# RelWithDebInfo (the default) and do not use `cmake --install --strip`. The Debian package
# `vesk` ships the program stripped; its line table and symbols go into `vesk-dbgsym`, as
# usr/lib/debug/.build-id/xx/yyyy.debug, where binutils and gdb look for the file of the
# program's build id.

include(GNUInstallDirs)

# The debug package's file is found by the build id, which Debian's g++ and clang++ write by
# default; asked for here so that no other toolchain leaves it out.
target_link_options(vesk PRIVATE LINKER:--build-id=sha1)

# Debian compresses manual pages and changelogs with `gzip -9n`: no name, no time stamp, so the
# same source gives the same bytes. The output appears only whole, so a failed run leaves no
# half file that looks up to date. Building the program builds them too, so that `--target
# vesk` leaves all that `cmake --install` puts in place.
find_program(VESK_GZIP gzip REQUIRED)
set(vesk_gzip_to "\"$0\" -9n -c \"$1\" > \"$2.new\" && mv \"$2.new\" \"$2\"")
set(vesk_compressed)
foreach (source doc/vesk.1 doc/changelog)
    get_filename_component(name "${source}" NAME)
    set(output "${CMAKE_CURRENT_BINARY_DIR}/${name}.gz")
    add_custom_command(OUTPUT "${output}"
                       COMMAND sh -c "${vesk_gzip_to}" "${VESK_GZIP}"
                               "${CMAKE_CURRENT_SOURCE_DIR}/${source}" "${output}"
                       DEPENDS "${source}" COMMENT "Compressing ${source}" VERBATIM)
    list(APPEND vesk_compressed "${output}")
endforeach ()
add_custom_target(vesk_compressed_docs ALL DEPENDS ${vesk_compressed})
add_dependencies(vesk vesk_compressed_docs)

install(TARGETS vesk RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES "${CMAKE_CURRENT_BINARY_DIR}/vesk.1.gz" DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES doc/copyright "${CMAKE_CURRENT_BINARY_DIR}/changelog.gz"
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES data/VESK-01.DAT DESTINATION ${CMAKE_INSTALL_DATADIR}/vesk)

if (CMAKE_BUILD_TYPE MATCHES "^(Release|MinSizeRel)$")
    message(WARNING "A ${CMAKE_BUILD_TYPE} build has no line table: addr2line cannot name the "
                    "source line of a run-time error. Use RelWithDebInfo for an installed vesk.")
endif ()

# The project's own address, as its changelog and history name it; a packager who ships it
# under their own name sets -DVESK_PACKAGE_MAINTAINER="Name <address>".
set(VESK_PACKAGE_MAINTAINER "vesk maintainers <maintainers@users.noreply.c-seed-0a725fda.example>"
    CACHE STRING "Maintainer named in the Debian packages")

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
# CPack strips the packaged copy itself, after it has copied the debug information into the
# debug package; stripping first would leave it nothing to copy.
set(CPACK_STRIP_FILES OFF)
set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)
set(CPACK_POST_BUILD_SCRIPTS "${CMAKE_CURRENT_LIST_DIR}/DebugPackage.cmake")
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

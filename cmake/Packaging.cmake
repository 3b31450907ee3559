# Installation.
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

# Run by CPack once it has made the packages (CPACK_POST_BUILD_SCRIPTS, CPACK_PACKAGE_FILES
# lists them). The debug package of CPack's DEB generator (CMake 3.25) differs from the ones
# Debian makes in three ways that dpkg and lintian notice, and this puts them right:
# - its md5sums names the debug file by its path in CPack's scratch directory instead of its
#   path in the package, so `dpkg --verify` looks for a file that is not there;
# - it has no usr/share/doc/<package>: Debian's debug packages have a link there to the
#   documentation of the package they complete (which they depend on at the exact version),
#   where the copyright and changelog are;
# - its debug files are executable; they are data for the debuggers, never run.

find_program(vesk_dpkg_deb dpkg-deb)
if (NOT vesk_dpkg_deb)
    message(FATAL_ERROR "dpkg-deb is needed to finish the debug package")
endif ()

foreach (package IN LISTS CPACK_PACKAGE_FILES)
    if (NOT package MATCHES "\\.ddeb$")
        continue()
    endif ()
    set(tree "${package}.tree")
    file(REMOVE_RECURSE "${tree}")
    execute_process(COMMAND "${vesk_dpkg_deb}" --raw-extract "${package}" "${tree}"
                    COMMAND_ERROR_IS_FATAL ANY)

    file(STRINGS "${tree}/DEBIAN/control" name_line REGEX "^Package: ")
    string(REGEX REPLACE "^Package: " "" name "${name_line}")
    string(REGEX REPLACE "-dbgsym$" "" completed "${name}")
    if (name STREQUAL completed)
        message(FATAL_ERROR "${package} is named ${name}, not <package>-dbgsym")
    endif ()

    file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${tree}" "${tree}/usr/*")
    set(sums "")
    foreach (file IN LISTS files)
        file(CHMOD "${tree}/${file}" FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
        file(MD5 "${tree}/${file}" sum)
        string(APPEND sums "${sum}  ${file}\n")
    endforeach ()
    file(WRITE "${tree}/DEBIAN/md5sums" "${sums}")

    file(MAKE_DIRECTORY "${tree}/usr/share/doc")
    file(CREATE_LINK "${completed}" "${tree}/usr/share/doc/${name}" SYMBOLIC)

    execute_process(COMMAND "${vesk_dpkg_deb}" --root-owner-group --build "${tree}" "${package}"
                    OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
    file(REMOVE_RECURSE "${tree}")
endforeach ()

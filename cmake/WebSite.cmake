# The browser build's program and its site. `vesk` becomes vesk.js and vesk.wasm in
# build/web/site/, beside the page (src/host/web/page/), the font the page draws its glyphs
# with and that font's licence, and the sample issue the page puts into the program's file
# system before main runs. Served by any static file server, the folder is the reader.

set(VESK_SITE_DIR ${PROJECT_BINARY_DIR}/site)

# emcc's JavaScript optimiser needs acorn, which Debian installs where Node.js does not look
# by itself; the emscripten scripts want Debian's own python3. Links run with both set, so a
# build started without the preset's environment works as well.
find_path(VESK_NODE_MODULES acorn/package.json PATHS /usr/share/nodejs /usr/lib/nodejs
          NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if (NOT VESK_NODE_MODULES)
    message(FATAL_ERROR "The browser build needs Debian's node-acorn (apt-get install node-acorn)")
endif ()
find_program(VESK_SYSTEM_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
set(vesk_emscripten_env env NODE_PATH=${VESK_NODE_MODULES})
if (VESK_SYSTEM_PYTHON)
    list(APPEND vesk_emscripten_env EMSDK_PYTHON=${VESK_SYSTEM_PYTHON})
endif ()
foreach (target vesk vesk-picture vesk-assemble)
    set_target_properties(${target} PROPERTIES CXX_LINKER_LAUNCHER "${vesk_emscripten_env}")
endforeach ()

find_file(VESK_WEB_FONT DejaVuSansMono.ttf PATHS /usr/share/fonts/truetype/dejavu NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
find_file(VESK_WEB_FONT_LICENCE copyright PATHS /usr/share/doc/fonts-dejavu-core NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if (NOT VESK_WEB_FONT OR NOT VESK_WEB_FONT_LICENCE)
    message(FATAL_ERROR "The browser build serves DejaVu Sans Mono with its licence: "
                        "apt-get install fonts-dejavu-core")
endif ()

# The blocking waits (a key read, a retrace, a delay) suspend the program and give the page
# back to the browser (Asyncify); the two page functions that do so are the ones listed.
# MODULARIZE makes every start a fresh program, so the page can offer to start again. The
# offset converter gives __builtin_return_address its code offsets, for the run-time error line.
set(bridge ${PROJECT_SOURCE_DIR}/src/host/web/HostBridge.js)
target_link_options(vesk PRIVATE
    -sASYNCIFY=1
    "-sASYNCIFY_IMPORTS=[vesk_page_wait,vesk_page_halt]"
    -sMODULARIZE=1
    -sEXPORT_NAME=createVesk
    -sENVIRONMENT=web
    -sFORCE_FILESYSTEM=1
    "-sEXPORTED_RUNTIME_METHODS=[FS]"
    -sALLOW_MEMORY_GROWTH=1
    -sINITIAL_MEMORY=33554432
    -sUSE_OFFSET_CONVERTER=1
)
set_target_properties(vesk PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${VESK_SITE_DIR}
    LINK_DEPENDS ${bridge})

set(page_files index.html vesk-page.js)
set(site_files)
foreach (file ${page_files})
    add_custom_command(OUTPUT ${VESK_SITE_DIR}/${file}
        COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/src/host/web/page/${file}
                ${VESK_SITE_DIR}/${file}
        DEPENDS ${PROJECT_SOURCE_DIR}/src/host/web/page/${file}
        VERBATIM)
    list(APPEND site_files ${VESK_SITE_DIR}/${file})
endforeach ()
add_custom_command(OUTPUT ${VESK_SITE_DIR}/DejaVuSansMono.ttf ${VESK_SITE_DIR}/DejaVuSansMono-LICENCE.txt
    COMMAND ${CMAKE_COMMAND} -E copy ${VESK_WEB_FONT} ${VESK_SITE_DIR}/DejaVuSansMono.ttf
    COMMAND ${CMAKE_COMMAND} -E copy ${VESK_WEB_FONT_LICENCE}
            ${VESK_SITE_DIR}/DejaVuSansMono-LICENCE.txt
    DEPENDS ${VESK_WEB_FONT} ${VESK_WEB_FONT_LICENCE}
    VERBATIM)
add_custom_command(OUTPUT ${VESK_SITE_DIR}/VESK-01.DAT
    COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_BINARY_DIR}/data/VESK-01.DAT
            ${VESK_SITE_DIR}/VESK-01.DAT
    DEPENDS ${PROJECT_BINARY_DIR}/data/VESK-01.DAT issue
    VERBATIM)
add_custom_target(site ALL DEPENDS ${site_files} ${VESK_SITE_DIR}/DejaVuSansMono.ttf
                                   ${VESK_SITE_DIR}/DejaVuSansMono-LICENCE.txt
                                   ${VESK_SITE_DIR}/VESK-01.DAT vesk)

# Client code for the Wayland protocols Murmel speaks, generated at build time
# by wayland-scanner from the protocol descriptions found on this machine:
# xdg-shell from wayland-protocols, the wlr family from Debian's
# librust-wayland-protocols-dev, and our own descriptions (src/platform/wayland/
# protocols) of what no package ships.
pkg_check_modules(WAYLAND REQUIRED IMPORTED_TARGET wayland-client xkbcommon)
pkg_get_variable(MURMEL_WAYLAND_SCANNER wayland-scanner wayland_scanner)
pkg_get_variable(MURMEL_WAYLAND_PROTOCOLS_DIR wayland-protocols pkgdatadir)
if(NOT MURMEL_WAYLAND_SCANNER OR NOT MURMEL_WAYLAND_PROTOCOLS_DIR)
    message(FATAL_ERROR "wayland-scanner and wayland-protocols are needed (scripts/deps.sh installs them)")
endif()

file(GLOB MURMEL_WLR_PROTOCOLS_DIRS LIST_DIRECTORIES true
     /usr/share/cargo/registry/wayland-protocols-*/wlr-protocols/unstable)
list(SORT MURMEL_WLR_PROTOCOLS_DIRS COMPARE NATURAL ORDER DESCENDING)
find_path(MURMEL_WLR_PROTOCOLS_DIR wlr-layer-shell-unstable-v1.xml
          HINTS ${MURMEL_WLR_PROTOCOLS_DIRS}
          DOC "Folder with the wlr protocol descriptions (librust-wayland-protocols-dev)")
if(NOT MURMEL_WLR_PROTOCOLS_DIR)
    message(FATAL_ERROR "wlr protocol descriptions not found: install librust-wayland-protocols-dev")
endif()

set(MURMEL_WAYLAND_PROTOCOL_FILES
    ${MURMEL_WAYLAND_PROTOCOLS_DIR}/stable/xdg-shell/xdg-shell.xml
    ${MURMEL_WLR_PROTOCOLS_DIR}/wlr-layer-shell-unstable-v1.xml
    ${MURMEL_WLR_PROTOCOLS_DIR}/wlr-data-control-unstable-v1.xml
    ${MURMEL_WLR_PROTOCOLS_DIR}/wlr-foreign-toplevel-management-unstable-v1.xml
    # The desktop tests point and click with a virtual pointer.
    ${MURMEL_WLR_PROTOCOLS_DIR}/wlr-virtual-pointer-unstable-v1.xml
    ${PROJECT_SOURCE_DIR}/src/platform/wayland/protocols/virtual-keyboard-unstable-v1.xml
    ${PROJECT_SOURCE_DIR}/src/platform/wayland/protocols/ext-data-control-v1.xml)

set(MURMEL_WAYLAND_GENERATED_DIR ${PROJECT_BINARY_DIR}/generated/wayland)
set(MURMEL_WAYLAND_PROTOCOL_SOURCES)
foreach(xml ${MURMEL_WAYLAND_PROTOCOL_FILES})
    get_filename_component(name ${xml} NAME_WE)
    set(header ${MURMEL_WAYLAND_GENERATED_DIR}/${name}-client-protocol.h)
    set(code ${MURMEL_WAYLAND_GENERATED_DIR}/${name}-protocol.c)
    add_custom_command(
        OUTPUT ${header} ${code}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${MURMEL_WAYLAND_GENERATED_DIR}
        COMMAND ${MURMEL_WAYLAND_SCANNER} client-header ${xml} ${header}
        COMMAND ${MURMEL_WAYLAND_SCANNER} private-code ${xml} ${code}
        DEPENDS ${xml}
        COMMENT "Generating Wayland client code for ${name}")
    list(APPEND MURMEL_WAYLAND_PROTOCOL_SOURCES ${header} ${code})
endforeach()

# The generated code is C, linked into the Wayland backend.
add_library(murmel_wayland_protocols STATIC ${MURMEL_WAYLAND_PROTOCOL_SOURCES})
target_include_directories(murmel_wayland_protocols PUBLIC ${MURMEL_WAYLAND_GENERATED_DIR})
target_link_libraries(murmel_wayland_protocols PUBLIC PkgConfig::WAYLAND)

# The Debian package: `cpack -G DEB` from a build folder (scripts/package).
# Its dependencies come from the shared libraries the program links, plus what
# it loads at run time: the speech model and Qt's platform plugins.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME murmel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "offline dictation for the Linux desktop")
set(CPACK_PACKAGE_DESCRIPTION
    "Murmel lives in the system tray and types what you say into the application you\n"
    "are working in. Press the shortcut and speak: a small orb listens, a caption\n"
    "shows what it heard, and the text is pasted where you were typing. Recognition\n"
    "runs on this computer with PocketSphinx, and nothing is sent anywhere.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_PACKAGE_CONTACT "The Murmel developers <murmel@users.noreply.github.com>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # murmel_<version>_<arch>.deb
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "pocketsphinx-en-us, qt6-qpa-plugins, sphinxtrain, sphinxbase-utils")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "pulseaudio | pipewire-pulse")
set(CPACK_STRIP_FILES ON)
include(CPack)

# The Debian package: "cpack -G DEB" in a build configured with the prefix /usr (scripts/package).
set(CPACK_PACKAGE_NAME kelvaro)
set(CPACK_PACKAGE_VENDOR Fernhollow)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "test, monitor and drive MIDI equipment")
set(CPACK_PACKAGE_CONTACT "Fernhollow <support@fernhollow.example>")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# The package installs below /usr whatever prefix the build was configured with.
set(CPACK_INSTALL_PREFIX /usr)
# The key file goes to /etc, outside the prefix: install into a staging root as DESTDIR.
set(CPACK_SET_DESTDIR ON)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The first packaging of this version (a package of its own, not Debian's native format).
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://fernhollow.example/")
# The summary above is the synopsis line; this is the text below it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Kelvaro is a toolbox for musicians and technicians who work with MIDI
equipment: per-channel activity meters, an input message monitor, four
Mackie Control display monitors, an on-screen keyboard with chords and
arpeggios, controller sliders, (N)RPN, program change and system message
senders, a System Exclusive workbench and a data calculator. It reaches
MIDI ports through the ALSA sequencer or a JACK server and passes an
input through to an output (MIDI thru).
.
The package also holds kelvaro-tool, a command-line companion that
converts System Exclusive messages and MIDI files and builds Roland
DT1 and RQ1 messages.")
# The libraries the programs link (Qt, ALSA through RtMidi, JACK) come from dpkg-shlibdeps. Qt
# loads its X11 platform plugin at run time; libqt6gui6, which the program links, carries it.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Help opens the manual and the web pages with xdg-open, the manual with a PDF viewer.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "pdf-viewer, jackd2")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA "${CMAKE_CURRENT_LIST_DIR}/conffiles")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)

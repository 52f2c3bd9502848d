# Where an installed Kelvaro lives (prefix /usr):
#   bin/kelvaro                   a link to the program in its own folder
#   bin/kelvaro-tool
#   lib/kelvaro/kelvaro           the program; its folder is the "InstallDir" of the key file
#   lib/kelvaro/Kelvaro Manual.pdf  a link to share/kelvaro/, where "Help" finds the manual
#   /etc/xdg/Fernhollow/Kelvaro.conf  the key file: InstallDir=/usr/lib/kelvaro
#   share/applications, share/metainfo, share/icons/hicolor, share/man/man1, share/doc/kelvaro
# The program keeps looking for its manual and its key file by its own folder, as it does in a
# build folder; the link in bin lets it be started by name, and the kernel reports the real
# folder to the program.
include(GNUInstallDirs)

set(KELVARO_APP_ID example.fernhollow.Kelvaro)
set(KELVARO_PACKAGING_DIR "${PROJECT_SOURCE_DIR}/packaging")
set(KELVARO_GENERATED_DIR "${PROJECT_BINARY_DIR}/packaging")

# Manual pages, changelog and metainfo carry the version.
configure_file("${KELVARO_PACKAGING_DIR}/${KELVARO_APP_ID}.metainfo.xml"
               "${KELVARO_GENERATED_DIR}/${KELVARO_APP_ID}.metainfo.xml" @ONLY)
set(KELVARO_GZIPPED_FILES)
foreach(source man/kelvaro.1 man/kelvaro-tool.1 changelog.Debian)
  get_filename_component(name "${source}" NAME)
  configure_file("${KELVARO_PACKAGING_DIR}/${source}" "${KELVARO_GENERATED_DIR}/${name}" @ONLY)
  # -n: no name or time stamp in the archive, so the package is the same from build to build.
  add_custom_command(
    OUTPUT "${KELVARO_GENERATED_DIR}/${name}.gz"
    COMMAND gzip -9nc "${KELVARO_GENERATED_DIR}/${name}" > "${KELVARO_GENERATED_DIR}/${name}.gz"
    DEPENDS "${KELVARO_GENERATED_DIR}/${name}"
    VERBATIM)
  list(APPEND KELVARO_GZIPPED_FILES "${KELVARO_GENERATED_DIR}/${name}.gz")
endforeach()
add_custom_target(kelvaro_packaging_files ALL DEPENDS ${KELVARO_GZIPPED_FILES})

install(FILES "${KELVARO_PACKAGING_DIR}/${KELVARO_APP_ID}.desktop" DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
install(FILES "${KELVARO_GENERATED_DIR}/${KELVARO_APP_ID}.metainfo.xml" DESTINATION "${CMAKE_INSTALL_DATADIR}/metainfo")
install(FILES "${KELVARO_PACKAGING_DIR}/icons/kelvaro.svg" DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps")
foreach(size 48 128 256)
  install(FILES "${KELVARO_PACKAGING_DIR}/icons/kelvaro-${size}.png"
          DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps" RENAME kelvaro.png)
endforeach()
install(FILES "${KELVARO_GENERATED_DIR}/kelvaro.1.gz" "${KELVARO_GENERATED_DIR}/kelvaro-tool.1.gz"
        DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
install(FILES "${KELVARO_GENERATED_DIR}/changelog.Debian.gz" "${KELVARO_PACKAGING_DIR}/copyright"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/doc/kelvaro")
install(FILES "${KELVARO_MANUAL_PDF}" DESTINATION "${CMAKE_INSTALL_DATADIR}/kelvaro")

# Done at install time, so that the links and the key file follow a prefix given to
# "cmake --install --prefix" and land below DESTDIR.
install(CODE [[
  set(root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
  file(MAKE_DIRECTORY "${root}/bin" "${root}/lib/kelvaro")
  file(CREATE_LINK ../lib/kelvaro/kelvaro "${root}/bin/kelvaro" SYMBOLIC)
  file(CREATE_LINK "../../share/kelvaro/Kelvaro Manual.pdf" "${root}/lib/kelvaro/Kelvaro Manual.pdf" SYMBOLIC)
  message(STATUS "Installing: ${root}/bin/kelvaro -> ../lib/kelvaro/kelvaro")

  # The machine's key file: below /etc for the prefix /usr, else below the prefix, as
  # GNUInstallDirs places the configuration.
  if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
    set(sysconf "/etc")
  else()
    set(sysconf "${CMAKE_INSTALL_PREFIX}/etc")
  endif()
  set(keyfile "$ENV{DESTDIR}${sysconf}/xdg/Fernhollow/Kelvaro.conf")
  file(WRITE "${keyfile}" "InstallDir=${CMAKE_INSTALL_PREFIX}/lib/kelvaro\n")
  message(STATUS "Installing: ${keyfile}")
]])

# Installed programs find their libraries in the system's folders: no run path of their own
# (the one Qt's project setup adds to installed programs points below lib/kelvaro, where none is).
set_target_properties(kelvaro kelvaro-tool PROPERTIES INSTALL_RPATH "")

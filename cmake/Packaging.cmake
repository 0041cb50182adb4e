# Installing quenbry-csv on Linux, and its Debian package (cpack -G DEB in a build folder).
# Included at the end of the top-level CMakeLists.txt, outside Windows builds.
#
# What goes where (below the prefix: /usr in the package, /usr/local by default for cmake --install):
#   bin/quenbry-csv                         the program; it reads ./Quenbry.ini
#   bin/quenbry-csv-desktop                 what the menu entry starts: the program in ~/Quenbry
#   share/quenbry-csv/Quenbry.ini.sample    the commented settings file ~/Quenbry starts with
#   lib/quenbry-csv/quenbry-calc-seconds    shows the seconds of the time column in Calc (python3-uno)
#   share/applications/quenbry-csv.desktop  the menu entry
#   share/icons/hicolor/{scalable,48x48,256x256}/apps/quenbry-csv.{svg,png}
include(GNUInstallDirs)

set(quenbry_packaging_dir ${PROJECT_SOURCE_DIR}/packaging)

# Qt's project set-up gives installed programs a run path of $ORIGIN and the folders beside it; the
# program needs only the system's libraries, and a run path would make it search /usr/bin first.
set_property(TARGET quenbry-csv PROPERTY INSTALL_RPATH "")
install(TARGETS quenbry-csv RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(PROGRAMS ${quenbry_packaging_dir}/quenbry-csv-desktop DESTINATION ${CMAKE_INSTALL_BINDIR})
install(PROGRAMS ${QUENBRY_CALC_HELPER} DESTINATION lib/quenbry-csv)
install(FILES ${quenbry_packaging_dir}/Quenbry.ini.sample DESTINATION ${CMAKE_INSTALL_DATADIR}/quenbry-csv)
install(FILES ${quenbry_packaging_dir}/quenbry-csv.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
foreach(size scalable 48x48 256x256)
  if(size STREQUAL "scalable")
    set(icon quenbry-csv.svg)
  else()
    set(icon quenbry-csv.png)
  endif()
  install(FILES ${quenbry_packaging_dir}/icons/hicolor/${size}/apps/${icon}
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}/apps)
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quenbry-csv)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Quenbry")
set(QUENBRY_MAINTAINER "Quenbry maintainers <maintainers@quenbry.invalid>"
    CACHE STRING "The Maintainer field of the Debian package: name <address>")
set(CPACK_PACKAGE_CONTACT "${QUENBRY_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "per-second data from the data server as CSV, opened in Calc")
string(CONCAT CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "${CPACK_PACKAGE_DESCRIPTION_SUMMARY}\n"
  "The operator types a start and an end date-time, to the second, and presses one button\n"
  "(window title: 毎秒データCSVファイル化機能). The program writes the request file,\n"
  "uploads it by FTP, has the server's extraction command run through rsh, downloads the\n"
  "resulting CSV and opens it in LibreOffice Calc. The menu entry runs it in ~/Quenbry,\n"
  "where its settings file Quenbry.ini is kept.")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)   # quenbry-csv_<version>_<architecture>.deb
find_program(QUENBRY_DPKG dpkg)
if(QUENBRY_DPKG)
  execute_process(COMMAND ${QUENBRY_DPKG} --print-architecture
                  OUTPUT_VARIABLE CPACK_DEBIAN_PACKAGE_ARCHITECTURE OUTPUT_STRIP_TRAILING_WHITESPACE)
endif()

# The libraries the program links (Qt 6 core, gui and widgets, libcurl, the C and C++ run-times)
# come from dpkg-shlibdeps, with the versions the build really needs; it is part of dpkg-dev, which
# build-essential brings. It cannot see what is loaded at run time or started as a program: Qt's
# platform plugins (xcb, offscreen) and the rsh client, listed here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, rsh-redone-client | rsh-client")
# Calc opens the CSV (without it the CSV is still saved), python3-uno lets it show the seconds of
# the time column; a Japanese font shows the window's text.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
    "libreoffice-calc, python3-uno, fonts-noto-cjk | fonts-ipafont-gothic | fonts-vlgothic")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
# The menu and the icon caches are refreshed by the triggers of desktop-file-utils and of the icon
# theme: no maintainer scripts.

include(CPack)

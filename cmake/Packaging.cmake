# Installing quenbry-csv on Linux, and its Debian package (cpack -G DEB in a build folder).
# Included at the end of the top-level CMakeLists.txt, outside Windows builds.
#
# What goes where (below the prefix: /usr in the package, /usr/local by default for cmake --install):
#   bin/quenbry-csv                         the program; it reads ./Quenbry.ini
#   bin/quenbry-csv-desktop                 what the menu entry starts: the program in ~/Quenbry
#   bin/quenbry-export                      the same chain without a window, for scheduled runs
#   share/quenbry-csv/Quenbry.ini.sample    the commented settings file ~/Quenbry starts with
#   lib/quenbry-csv/quenbry-calc-seconds    shows the seconds of the time column in Calc (python3-uno)
#   share/applications/quenbry-csv.desktop  the menu entry
#   share/icons/hicolor/{scalable,48x48,256x256}/apps/quenbry-csv.{svg,png}
#   share/metainfo/<id>.metainfo.xml        AppStream: software centres show it, Japanese name
#   share/doc/quenbry-csv/{copyright,changelog.gz}, share/man/man1/quenbry-{csv,csv-desktop,export}.1.gz
include(GNUInstallDirs)

set(quenbry_packaging_dir ${PROJECT_SOURCE_DIR}/packaging)

# Qt's project set-up gives installed programs a run path of $ORIGIN and the folders beside it; the
# program needs only the system's libraries, and a run path would make it search /usr/bin first.
set_property(TARGET quenbry-csv quenbry-export PROPERTY INSTALL_RPATH "")
install(TARGETS quenbry-csv quenbry-export RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(PROGRAMS ${quenbry_packaging_dir}/quenbry-csv-desktop DESTINATION ${CMAKE_INSTALL_BINDIR})
install(PROGRAMS ${QUENBRY_CALC_HELPER} DESTINATION lib/quenbry-csv)
install(FILES ${quenbry_packaging_dir}/Quenbry.ini.sample DESTINATION ${CMAKE_INSTALL_DATADIR}/quenbry-csv)
install(FILES ${quenbry_packaging_dir}/quenbry-csv.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${quenbry_packaging_dir}/debian/invalid.quenbry.quenbry_csv.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${quenbry_packaging_dir}/debian/copyright DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/quenbry-csv)
# Debian wants these compressed with gzip -9n: no name or time in the header, so every build makes
# the same bytes.
set(quenbry_gzipped "")
foreach(file changelog quenbry-csv.1 quenbry-csv-desktop.1 quenbry-export.1)
  set(gz ${CMAKE_CURRENT_BINARY_DIR}/packaging/${file}.gz)
  add_custom_command(OUTPUT ${gz}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/packaging
    COMMAND sh -c "gzip -9n -c \"$1\" > \"$2\"" gzip ${quenbry_packaging_dir}/debian/${file} ${gz}
    DEPENDS ${quenbry_packaging_dir}/debian/${file} VERBATIM)
  list(APPEND quenbry_gzipped ${gz})
endforeach()
add_custom_target(quenbry_packaging_files ALL DEPENDS ${quenbry_gzipped})
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/packaging/changelog.gz DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/quenbry-csv)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/packaging/quenbry-csv.1.gz
              ${CMAKE_CURRENT_BINARY_DIR}/packaging/quenbry-csv-desktop.1.gz
              ${CMAKE_CURRENT_BINARY_DIR}/packaging/quenbry-export.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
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
# The long description only: CPack puts the summary before it as the synopsis line. Lines within
# 80 columns.
string(CONCAT CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "The operator types a start and an end date-time, to the second, and presses\n"
  "one button (window title: 毎秒データCSVファイル化機能). The program writes\n"
  "the request file, uploads it by FTP, has the server's extraction command run\n"
  "through rsh, downloads the resulting CSV and opens it in LibreOffice Calc.\n"
  "The menu entry runs it in ~/Quenbry, where its settings file Quenbry.ini is\n"
  "kept.")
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
# python3 runs lib/quenbry-csv/quenbry-calc-seconds (its python3-uno is only recommended, with Calc).
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, rsh-redone-client | rsh-client, python3")
# Calc opens the CSV (without it the CSV is still saved), python3-uno lets it show the seconds of
# the time column; a Japanese font shows the window's text.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
    "libreoffice-calc, python3-uno, fonts-noto-cjk | fonts-ipafont-gothic | fonts-vlgothic")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
# The menu and the icon caches are refreshed by the triggers of desktop-file-utils and of the icon
# theme: no maintainer scripts.

include(CPack)

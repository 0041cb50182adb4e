# What the Windows installer packs (scripts/build-installer.sh): `cmake --install` of a Windows build
# puts these programs into one folder, and the installer takes every file found there, so a program
# is added to the installer by naming its target here and nowhere else.
# Included at the end of the top-level CMakeLists.txt, in Windows builds only.
set(quenbry_windows_programs
  quenbry-csv
  rsh
)
install(TARGETS ${quenbry_windows_programs} RUNTIME DESTINATION .)
# What build-installer.sh builds before the install step: these programs only, not the tests.
add_custom_target(quenbry_windows_programs DEPENDS ${quenbry_windows_programs})

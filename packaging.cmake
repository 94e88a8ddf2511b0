# The Debian package: cd build/release && cpack -G DEB

# Debian reads the license from the doc folder's copyright file, in its
# machine-readable form; it is made from LICENSE, so the two cannot drift apart.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE KELVANO_LICENSE_TEXT)
string(REGEX MATCH "Copyright \\(c\\) ([^\n]*)" KELVANO_COPYRIGHT_LINE "${KELVANO_LICENSE_TEXT}")
set(KELVANO_COPYRIGHT ${CMAKE_MATCH_1})
string(REGEX REPLACE "^MIT License\n\nCopyright \\(c\\) [^\n]*\n\n" "" KELVANO_LICENSE_BODY "${KELVANO_LICENSE_TEXT}")
string(REGEX REPLACE "\n\n" "\n.\n" KELVANO_LICENSE_BODY "${KELVANO_LICENSE_BODY}")
string(REGEX REPLACE "\n([^\n])" "\n \\1" KELVANO_LICENSE_BODY "${KELVANO_LICENSE_BODY}")
file(WRITE ${PROJECT_BINARY_DIR}/copyright
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: kelvano

Files: *
Copyright: ${KELVANO_COPYRIGHT}
License: Expat
 ${KELVANO_LICENSE_BODY}")
# A native package's changelog, compressed as Debian installs it.
execute_process(COMMAND ${GZIP_PROGRAM} -9 -n -c ${PROJECT_SOURCE_DIR}/docs/changelog
                OUTPUT_FILE ${PROJECT_BINARY_DIR}/changelog.gz COMMAND_ERROR_IS_FATAL ANY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/changelog
                                                             ${PROJECT_SOURCE_DIR}/LICENSE)
install(FILES ${PROJECT_BINARY_DIR}/copyright ${PROJECT_BINARY_DIR}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_PACKAGE_NAME kelvano)
set(CPACK_PACKAGE_VENDOR "kelvano")
set(CPACK_PACKAGE_CONTACT "kelvano maintainers <maintainers@kelvano.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Impulse Tracker module to Standard MIDI File converter")
set(CPACK_PACKAGE_DESCRIPTION "kelvano converts a song stored as an Impulse Tracker module (.it) into a
Standard MIDI File, of one track or of a track per instrument, in the song's
own time: notes, the volume column and the volume, pan, pitch-slide, vibrato,
macro and tempo commands, with an optional MIDI channel, General MIDI program
and drum key per instrument and switches that play the notes as the module
sounds. kelvano-instruments reads a module and prints the kelvano.ini sections
that play it so: programs and drums told by the instruments' names and by
their samples' sound, pitches measured from the samples, kits, and the
module's songs.")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
include(CPack)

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
# Each package has its own doc folder, with the copyright and changelog.
install(FILES ${PROJECT_BINARY_DIR}/copyright ${PROJECT_BINARY_DIR}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/libkelvano${KELVANO_SOVERSION} COMPONENT library)
install(FILES ${PROJECT_BINARY_DIR}/copyright ${PROJECT_BINARY_DIR}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/libkelvano-dev COMPONENT development)
install(FILES ${PROJECT_BINARY_DIR}/copyright ${PROJECT_BINARY_DIR}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/python3-kelvano COMPONENT python)
# The library's package tells the dynamic linker's cache of it.
file(WRITE ${PROJECT_BINARY_DIR}/library-control/triggers "activate-noawait ldconfig\n")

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
# Three packages, as Debian has a library: the programs, the shared library,
# and what building against it needs.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL programs library development python)
set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-kelvano)
set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
set(CPACK_DEBIAN_PYTHON_PACKAGE_ARCHITECTURE all)
set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS "python3, libkelvano${KELVANO_SOVERSION} (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_PYTHON_PACKAGE_SHLIBDEPS OFF)
set(CPACK_DEBIAN_PYTHON_DESCRIPTION "The Python package: kelvano.convert, kelvano.suggest and kelvano.songs
call libkelvano through its C interface, and python3 -m kelvano convert turns
a folder of modules into MIDI files in a pool of processes, with a summary
and a report.")
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_NAME kelvano)
# Each package's synopsis is the summary; these are the texts below it.
set(CPACK_DEBIAN_PROGRAMS_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_DEBIAN_LIBRARY_PACKAGE_NAME libkelvano${KELVANO_SOVERSION})
set(CPACK_DEBIAN_LIBRARY_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_LIBRARY_DESCRIPTION "The shared library: libkelvano converts an Impulse Tracker module held
in memory into a Standard MIDI File with the settings of a kelvano.ini text,
suggests the sections that play a module as it sounds, and lists its songs.
Its C interface serves other programs and other languages' bindings.")
set(CPACK_DEBIAN_LIBRARY_PACKAGE_CONTROL_EXTRA ${PROJECT_BINARY_DIR}/library-control/triggers)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY "=")
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libkelvano-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "libkelvano${KELVANO_SOVERSION} (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION "The development files: the header kelvano.h, the static library, a
pkg-config file and a CMake package configuration for building programs
against libkelvano, which converts Impulse Tracker modules into Standard MIDI
Files.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
include(CPack)

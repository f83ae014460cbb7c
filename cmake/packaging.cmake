# CPack: a zip on Windows; a Debian package and a tarball elsewhere.
set(CPACK_PACKAGE_VENDOR "the countdown developers")
set(CPACK_PACKAGE_CONTACT "countdown developers <countdown@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "console countdown with tones")
set(CPACK_PACKAGE_DESCRIPTION "\
countdown writes the numbers 10 down to 1 on standard output, one a line,
and then 0!.  It sounds a tone of 523 Hz for half a second after each of
the lines 10 to 2, pauses a second after each of the lines 10 to 1, and
sounds the tone for 1.2 seconds after the last line.

The tones go first to the sound server that speaks the PulseAudio protocol
(PulseAudio, or PipeWire's pipewire-pulse), through libpulse; where none
answers, to ALSA's default device, through alsa-lib.  Without either, or
without a sound device, the countdown runs silent, with its pauses
unchanged; so it does while the server's sink is suspended.")
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS ${CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS})

# Two builds of one source pack to the same bytes, from a checkout or from
# the source tarball alike: every timestamp is SOURCE_DATE_EPOCH, which is
# the date of the newest entry in doc/changelog, as Debian takes it, unless
# the caller set it (see the project config).
file(STRINGS ${PROJECT_SOURCE_DIR}/doc/changelog changelog_trailers REGEX "^ -- .*>  ")
list(GET changelog_trailers 0 newest_trailer)
string(REGEX REPLACE "^ -- .*>  " "" changelog_date "${newest_trailer}")
execute_process(COMMAND date -u -d "${changelog_date}" +%s OUTPUT_VARIABLE CPACK_SOURCE_DATE_EPOCH
                OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE date_status)
if(NOT date_status EQUAL 0 OR NOT CPACK_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
    message(FATAL_ERROR "doc/changelog: cannot read the date of its newest entry: '${changelog_date}'")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/doc/changelog)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/cpack-project-config.cmake)

# Every build's release files are gathered in one folder, with SHA256SUMS.
set(COUNTDOWN_RELEASE_DIR ${PROJECT_SOURCE_DIR}/build/release CACHE PATH "Where the release files and SHA256SUMS go")
set(CPACK_COUNTDOWN_RELEASE_DIR ${COUNTDOWN_RELEASE_DIR})
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/release-files.cmake)

# The source tarball: the committed tree (git archive of HEAD), nothing else.
set(source_tarball ${CMAKE_BINARY_DIR}/countdown-${PROJECT_VERSION}.tar.gz)
find_package(Git QUIET)
if(Git_FOUND AND EXISTS ${PROJECT_SOURCE_DIR}/.git)
    add_custom_target(dist
        COMMAND ${GIT_EXECUTABLE} -C ${PROJECT_SOURCE_DIR} archive --format=tar.gz
                --prefix=countdown-${PROJECT_VERSION}/ -o ${source_tarball} HEAD
        COMMAND ${CMAKE_COMMAND} -DCPACK_PACKAGE_FILES=${source_tarball}
                -DCPACK_COUNTDOWN_RELEASE_DIR=${COUNTDOWN_RELEASE_DIR} -P ${CMAKE_CURRENT_LIST_DIR}/release-files.cmake
        COMMENT "The source tarball, from the last commit" VERBATIM)
else()
    add_custom_target(dist COMMAND ${CMAKE_COMMAND} -E echo "dist: the source tarball is made from a git checkout"
                      COMMAND ${CMAKE_COMMAND} -E false VERBATIM)
endif()

set(COUNTDOWN_PACKAGE_FILE_NAME "countdown-${PROJECT_VERSION}-${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR}")
set(CPACK_PACKAGE_FILE_NAME ${COUNTDOWN_PACKAGE_FILE_NAME})
if(WIN32)
    set(CPACK_GENERATOR ZIP)
    set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
else()
    # The .deb is built for the release it is built on; the tarball, for any
    # distribution, is built on the floor of Debian 11 (the tarball presets).
    set(COUNTDOWN_PACKAGES DEB CACHE STRING "What CPack makes: DEB, TGZ or both")
    set(CPACK_GENERATOR ${COUNTDOWN_PACKAGES})
    set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
    set(CPACK_DEBIAN_PACKAGE_SECTION sound)
    # Depends from what the binary really links; libpulse and alsa-lib are
    # only recommended, since the program loads them at run time if they are
    # there.  Debian 13 renamed alsa-lib's package.
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
    set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libpulse0, libasound2t64 | libasound2")
    # The architecture built for, which in a cross build is not the build
    # machine's: dpkg-shlibdeps then reads that architecture's libraries
    # (multiarch, as libc6:arm64).
    if(CMAKE_CROSSCOMPILING)
        execute_process(COMMAND dpkg-architecture -t ${CMAKE_LIBRARY_ARCHITECTURE} -qDEB_HOST_ARCH
                        OUTPUT_VARIABLE CPACK_DEBIAN_PACKAGE_ARCHITECTURE OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    else()
        execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE CPACK_DEBIAN_PACKAGE_ARCHITECTURE
                        OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    endif()
endif()
include(CPack)

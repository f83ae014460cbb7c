# CPack: a zip on Windows; a Debian package and a tarball elsewhere.
set(CPACK_PACKAGE_VENDOR "the countdown developers")
set(CPACK_PACKAGE_CONTACT "countdown developers <countdown@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "console countdown with tones")
set(CPACK_PACKAGE_DESCRIPTION "\
countdown writes the numbers 10 down to 1 on standard output, one a line,
and then 0!.  It sounds a tone of 523 Hz for half a second after each of
the lines 10 to 2, pauses a second after each of the lines 10 to 1, and
sounds the tone for 1.2 seconds after the last line.

The tones go to ALSA's default device.  Without a sound device, or without
alsa-lib, the countdown runs silent, with its pauses unchanged.")
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS ${CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS})

# Two builds of one source pack to the same bytes: every timestamp is
# SOURCE_DATE_EPOCH, the last commit's time unless set (see the project config).
execute_process(COMMAND git log -1 --format=%ct WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                OUTPUT_VARIABLE CPACK_SOURCE_DATE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/cpack-project-config.cmake)

set(COUNTDOWN_PACKAGE_FILE_NAME "countdown-${PROJECT_VERSION}-${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR}")
set(CPACK_PACKAGE_FILE_NAME ${COUNTDOWN_PACKAGE_FILE_NAME})
if(WIN32)
    set(CPACK_GENERATOR ZIP)
    set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
else()
    set(CPACK_GENERATOR DEB TGZ)
    set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
    set(CPACK_DEBIAN_PACKAGE_SECTION sound)
    # Depends from what the binary really links; alsa-lib is only recommended,
    # since the program loads it at run time if it is there.  Debian 13 renamed
    # its package.
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
    set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libasound2t64 | libasound2")
endif()
include(CPack)

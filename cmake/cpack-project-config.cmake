# Read by CPack as it packs: every timestamp in a package is SOURCE_DATE_EPOCH,
# the date of doc/changelog's newest entry unless the caller set one.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
    set(ENV{SOURCE_DATE_EPOCH} "${CPACK_SOURCE_DATE_EPOCH}")
endif()
# dpkg-shlibdeps reads the libraries of the package's own architecture.
if(CPACK_GENERATOR STREQUAL "DEB" AND NOT CPACK_DEBIAN_PACKAGE_ARCHITECTURE STREQUAL "")
    set(ENV{DEB_HOST_ARCH} "${CPACK_DEBIAN_PACKAGE_ARCHITECTURE}")
endif()

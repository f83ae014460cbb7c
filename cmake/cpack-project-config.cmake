# Read by CPack as it packs: every timestamp in a package is SOURCE_DATE_EPOCH,
# the last commit's time unless the caller set one.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH} AND NOT CPACK_SOURCE_DATE_EPOCH STREQUAL "")
    set(ENV{SOURCE_DATE_EPOCH} "${CPACK_SOURCE_DATE_EPOCH}")
endif()

# This machine's Debian release, by its codename (debian_release), and the
# name of alsa-lib's package there (alsa_lib_package), which Debian 13
# renamed.
file(STRINGS /etc/os-release codename_line REGEX "^VERSION_CODENAME=")
string(REPLACE "VERSION_CODENAME=" "" debian_release "${codename_line}")
set(alsa_lib_package libasound2)
if(debian_release STREQUAL "trixie")
    set(alsa_lib_package libasound2t64)
endif()

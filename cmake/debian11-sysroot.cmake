# Included by the debian11-* toolchain files, which set `triple` and
# `debian_arch`: clang, against the Debian 11 sysroot that scripts/sysroot
# makes, so that the binary asks for nothing newer than glibc 2.31 and
# GCC 10's libstdc++ and runs on Debian 11, Ubuntu 20.04, RHEL 9 and later.
set(CMAKE_SYSTEM_NAME Linux)

if(DEFINED ENV{COUNTDOWN_SYSROOTS})
    set(sysroots $ENV{COUNTDOWN_SYSROOTS})
else()
    set(sysroots ${CMAKE_CURRENT_LIST_DIR}/../build/sysroots)
endif()
get_filename_component(CMAKE_SYSROOT ${sysroots}/debian11-${debian_arch} ABSOLUTE)
if(NOT EXISTS ${CMAKE_SYSROOT}/.complete)
    message(FATAL_ERROR "No Debian 11 sysroot at ${CMAKE_SYSROOT}: `scripts/sysroot ${debian_arch}` makes it")
endif()

# clang takes the libraries, GCC 10's headers and start files from the
# sysroot alone; a g++ would bring its own, newer libstdc++.
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_CXX_COMPILER_TARGET ${triple})
# The target's binutils, as clang links with them, where LLVM's own would
# be taken on a machine that has them: one strip for every build.
foreach(tool AR RANLIB STRIP OBJCOPY)
    string(TOLOWER ${tool} name)
    find_program(CMAKE_${tool} ${triple}-${name} REQUIRED)
endforeach()

set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# 64-bit x86 Linux, on the floor of Debian 11 (cmake/debian11-sysroot.cmake).
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(triple x86_64-linux-gnu)
set(debian_arch amd64)
include(${CMAKE_CURRENT_LIST_DIR}/debian11-sysroot.cmake)

# 64-bit ARM Linux, on the floor of Debian 11 (cmake/debian11-sysroot.cmake);
# linked by binutils' aarch64-linux-gnu-ld.  Debian 12's clang has no stack
# clash protection for this architecture, so the tarball-arm64 preset leaves
# it out.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(triple aarch64-linux-gnu)
set(debian_arch arm64)
include(${CMAKE_CURRENT_LIST_DIR}/debian11-sysroot.cmake)

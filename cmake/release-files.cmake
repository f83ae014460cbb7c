# Run by CPack once it has packed (CPACK_PACKAGE_FILES), and by the dist
# target: copies the new release files into the release folder, and writes
# SHA256SUMS there, as sha256sum -c reads it, for every file the folder holds.
set(release_dir ${CPACK_COUNTDOWN_RELEASE_DIR})
file(MAKE_DIRECTORY ${release_dir})
foreach(package_file IN LISTS CPACK_PACKAGE_FILES)
    file(COPY ${package_file} DESTINATION ${release_dir})
endforeach()
file(GLOB release_files RELATIVE ${release_dir} ${release_dir}/*)
list(REMOVE_ITEM release_files SHA256SUMS)
list(SORT release_files)
set(sums "")
foreach(release_file IN LISTS release_files)
    file(SHA256 ${release_dir}/${release_file} sum)
    string(APPEND sums "${sum}  ${release_file}\n")
endforeach()
file(WRITE ${release_dir}/SHA256SUMS "${sums}")
message(STATUS "release files in ${release_dir}: ${release_files}")

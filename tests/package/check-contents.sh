#!/usr/bin/env bash
# Reads the Debian package and the tarball: the files each holds, where they
# go, and the package's fields (Depends computed from the binary, which does
# not link alsa-lib; alsa-lib recommended under its old and new names).
# Usage: check-contents.sh DEB TARBALL
set -uo pipefail
deb=$1
tarball=$2

# shellcheck source=../support/checks.sh
source "$(dirname "$0")/../support/checks.sh"

files=(bin/countdown share/man/man1/countdown.1.gz
       share/doc/countdown/README.md share/doc/countdown/copyright share/doc/countdown/changelog.gz
       share/applications/countdown.desktop share/icons/hicolor/scalable/apps/countdown.svg)
deb_files=$(dpkg-deb -c "$deb" | awk '{print $6}')
tar_files=$(tar -tzf "$tarball")
top=$(basename "$tarball" .tar.gz)
for file in "${files[@]}"; do
    check "the package installs /usr/$file" grep -qx "\./usr/$file" <<<"$deb_files"
    check "the tarball holds $top/$file" grep -qx "$top/$file" <<<"$tar_files"
done
check "the package's binary is executable by all" grep -Eq '^-rwxr-xr-x root/root .* \./usr/bin/countdown$' \
    <(dpkg-deb -c "$deb")

# The binary is built for the package's architecture.
machine=$(dpkg-deb --fsys-tarfile "$deb" | tar -xOf - ./usr/bin/countdown | file -b -)
declare -A machines=([amd64]="x86-64" [arm64]="ARM aarch64" [i386]="Intel 80386")
architecture=$(dpkg-deb -f "$deb" Architecture)
check "the binary is for $architecture (${machine%%,*}, ...)" grep -q "${machines[$architecture]:-?}" <<<"$machine"

depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
check "Depends names libc6" grep -q 'libc6' <<<"$depends"
check "Depends does not name alsa-lib" test -z "$(grep -o 'libasound[^,]*' <<<"$depends")"
check "Recommends: libasound2t64 | libasound2" test "$(dpkg-deb -f "$deb" Recommends)" = "libasound2t64 | libasound2"

finish

#!/usr/bin/env bash
# Reads a Debian package or a tarball: the files it holds, where they go,
# the binary's architecture, and the package's fields (Depends computed from
# the binary, which does not link alsa-lib; alsa-lib recommended under its
# old and new names; the description's routes).
# Usage: check-contents.sh DEB|TARBALL ARCHITECTURE (Debian's name: amd64, arm64)
set -uo pipefail
package=$1
architecture=$2

# shellcheck source=../support/checks.sh
source "$(dirname "$0")/../support/checks.sh"

files=(bin/countdown share/man/man1/countdown.1.gz
       share/doc/countdown/README.md share/doc/countdown/copyright share/doc/countdown/changelog.gz
       share/applications/countdown.desktop share/icons/hicolor/scalable/apps/countdown.svg)
if [[ $package == *.deb ]]; then
    where=./usr
    listing=$(dpkg-deb -c "$package")
    held=$(awk '{print $6}' <<<"$listing")
    binary() { dpkg-deb --fsys-tarfile "$package" | tar -xOf - ./usr/bin/countdown; }
else
    where=$(basename "$package" .tar.gz)
    listing=$(tar -tvzf "$package")
    held=$(tar -tzf "$package")
    binary() { tar -xzOf "$package" "$where/bin/countdown"; }
fi
for file in "${files[@]}"; do
    check "it holds $where/$file" grep -qx "$where/$file" <<<"$held"
done
check "its binary is executable by all" grep -Eq "^-rwxr-xr-x root/root .* $where/bin/countdown$" <<<"$listing"

# The binary is built for the package's architecture.
machine=$(binary | file -b -)
declare -A machines=([amd64]="x86-64" [arm64]="ARM aarch64" [i386]="Intel 80386")
check "the binary is for $architecture (${machine%%,*}, ...)" grep -q "${machines[$architecture]:-?}" <<<"$machine"

if [[ $package == *.deb ]]; then
    check "the package is for $architecture" test "$(dpkg-deb -f "$package" Architecture)" = "$architecture"
    depends=$(dpkg-deb -f "$package" Depends)
    echo "Depends: $depends"
    check "Depends names libc6" grep -q 'libc6' <<<"$depends"
    check "Depends names neither alsa-lib nor libpulse" test -z "$(grep -oE '(libasound|libpulse)[^,]*' <<<"$depends")"
    check "Recommends: libpulse0, libasound2t64 | libasound2" \
        test "$(dpkg-deb -f "$package" Recommends)" = "libpulse0, libasound2t64 | libasound2"
    # What `apt show` tells a user: the server's protocol is the first route.
    description=$(dpkg-deb -f "$package" Description)
    check "the description names the sound server first, then ALSA" \
        grep -Pzq '(?s)first to the sound server.*PulseAudio protocol.*where none\s+answers, to ALSA' <<<"$description"
fi

finish

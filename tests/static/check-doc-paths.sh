#!/usr/bin/env bash
# Every path of the tree that README.md and docs/*.md cite exists, and so
# does every preset they name: a path in backticks or a command that starts
# at one of the tree's folders, each relative link, and each `--preset NAME`.
# Usage: check-doc-paths.sh SOURCE_DIR
set -uo pipefail
cd "$1" || exit 1
# shellcheck source=../support/checks.sh
source tests/support/checks.sh

docs=(README.md docs/*.md)
roots='(src|platform|tests|bench|cmake|doc|docs|scripts|\.ci)'

# Words in backticks that start at a folder of the tree; a pattern or a
# placeholder (`*`, `NAME`, `N`) is no path of its own.
# shellcheck disable=SC2016 # backticks of Markdown, not the shell's
cited=$(grep -ohE '`[^`]+`' "${docs[@]}" | tr -d '`' | tr ' ' '\n' |
    grep -E "^$roots/" | grep -vE '[*<>]|[A-Z]{2,}$|=' | sed -E 's/[),.;:]+$//' | sort -u)
for path in $cited; do
    check "the cited path $path exists" test -e "$path"
done

# Relative links, from the page they are on.
for doc in "${docs[@]}"; do
    while read -r target; do
        check "$doc links to $target, which exists" test -e "$(dirname "$doc")/$target"
    done < <(grep -oE '\]\([^)#:]+(#[^)]*)?\)' "$doc" | sed -E 's/^\]\(//; s/[#)].*$//' | sort -u)
done

presets=$(grep -oE '"name": "[^"]+"' CMakePresets.json | sed -E 's/"name": "(.*)"/\1/' | sort -u)
while read -r preset; do
    check "the preset $preset exists" grep -qx -- "$preset" <<<"$presets"
done < <(grep -ohE -- '--preset[ =][A-Za-z0-9_-]+' "${docs[@]}" | sed -E 's/--preset[ =]//' | sort -u)

finish

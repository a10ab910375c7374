#!/bin/bash
# The documentation against the tree: every source path that docs/developers.md's
# table of where each rule lives names is there, every folder of the layout the
# table names exists, and every relative link of the README and docs/ reaches a file.
set -euo pipefail
top=$1
status=0
table=$(sed -n '/^## Source layout: where each rule lives/,/^## /p' "$top/docs/developers.md")
[[ -n $table ]] || {
    echo "docs/developers.md has no section 'Source layout: where each rule lives'"
    exit 1
}
while read -r path; do
    [[ -e $top/$path ]] || {
        echo "docs/developers.md names $path, which is not in the tree"
        status=1
    }
done < <(grep -o '`[a-z]*/[A-Za-z0-9_./-]*`' <<<"$table" | tr -d '`' | sed 's/ (.*//' | sort -u)
for doc in "$top/README.md" "$top"/docs/*.md "$top/bench/README.md"; do
    dir=$(dirname "$doc")
    while read -r link; do
        target=${link%%#*}
        [[ -z $target || $target == http* || $target == mailto:* ]] && continue
        [[ -e $dir/$target ]] || {
            echo "${doc#"$top"/} links to $link, which is not there"
            status=1
        }
    done < <(grep -o '](\([^)]*\))' "$doc" | sed 's/^](//; s/)$//')
done
exit $status

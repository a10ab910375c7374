#!/bin/bash
# The documentation against the tree: every path docs/developers.md names (its table
# of where each rule lives among them) is there, every relative link of the README
# and docs/ reaches a file and the heading its #anchor names, every section a page
# sends the reader to by name is on that page, and docs/command-line.md's copy of
# --help and the options it names are the program's own.
# Usage: check_docs.sh SOURCE_DIR [PROGRAM]; without PROGRAM the options are not checked.
set -euo pipefail
top=$1
program=${2:-}
status=0
fail() {
    echo "$1"
    status=1
}
table=$(sed -n '/^## Source layout: where each rule lives/,/^## /p' "$top/docs/developers.md")
[[ -n $table ]] || {
    echo "docs/developers.md has no section 'Source layout: where each rule lives'"
    exit 1
}
# Every path the guide names, the table's and the prose's (a pattern matches a file);
# build folders are made by the build, not kept in the tree.
while read -r path; do
    [[ $path == build* ]] && continue
    compgen -G "$top/$path" >/dev/null ||
        fail "docs/developers.md names $path, which is not in the tree"
done < <(grep -o '`\.\?[a-z][A-Za-z0-9_.-]*/[A-Za-z0-9_./*-]*`' "$top/docs/developers.md" | tr -d '`' |
    sort -u)

# A heading's anchor as GitHub makes it: lower case, punctuation dropped, blanks as '-'.
anchors() {
    grep '^#' "$1" | sed 's/^#* *//' | tr 'A-Z' 'a-z' | sed 's/[^a-z0-9 _-]//g; s/ /-/g'
}
# The headings and the bold lead-ins ("**As listed.** The …") of a page, lower case.
sections() {
    {
        grep '^#' "$1" | sed 's/^#* *//'
        grep -o '^\*\*[^*]*\.\*\*' "$1" | sed 's/^\*\*//; s/\.\*\*$//'
    } | tr 'A-Z' 'a-z'
}
docs=("$top/README.md" "$top"/docs/*.md "$top/bench/README.md")
for doc in "${docs[@]}"; do
    dir=$(dirname "$doc")
    name=${doc#"$top"/}
    while read -r link; do
        target=${link%%#*}
        [[ $target == http* || $target == mailto:* ]] && continue
        file=$doc
        if [[ -n $target ]]; then
            file=$dir/$target
            [[ -e $file ]] || {
                fail "$name links to $link, which is not there"
                continue
            }
        fi
        if [[ $link == *#* ]]; then
            anchor=${link#*#}
            anchors "$file" | grep -qxF -- "$anchor" ||
                fail "$name links to $link: no heading of ${file#"$top"/} has that anchor"
        fi
    done < <(grep -o '](\([^)]*\))' "$doc" | sed 's/^](//; s/)$//')
    # "see **Section**", "**Section** below", 'under "Section"': a section of this page.
    while read -r section; do
        sections "$doc" | grep -qxF -- "$(tr 'A-Z' 'a-z' <<<"$section")" ||
            fail "$name sends the reader to \"$section\", which is no section of it"
    done < <(tr '\n' ' ' <"$doc" |
        grep -o 'see \*\*[^*]*\*\*\|\*\*[^*]*\*\* (\?\(below\|above\)\|under "[^"]*"' |
        sed 's/^see //; s/^under //; s/ (\?\(below\|above\)$//; s/^\*\*//; s/\*\*$//; s/^"//; s/"$//' |
        sort -u)
done

if [[ -n $program ]]; then
    help=$("$program" --help)
    # The page's copy of --help (the code block under "`PopraviKljuce --help`:").
    copy=$(sed -n '/^`PopraviKljuce --help`:$/,/^```$/p' "$top/docs/command-line.md" |
        sed '1,/^```text$/d; $d')
    [[ $copy == "$help" ]] ||
        fail "docs/command-line.md's copy of --help is not what PopraviKljuce --help prints:
$(diff <(echo "$copy") <(echo "$help") || true)"
    # Options as the page writes them: in a code span that starts with one or with the
    # program's name, on a code block's line that runs the program, or in that copy.
    documented=$({
        grep -o '`--[^`]*`\|`PopraviKljuce [^`]*`' "$top/docs/command-line.md"
        sed -n '/^```/,/^```/p' "$top/docs/command-line.md" | grep 'PopraviKljuce' | sed 's/#.*//'
        echo "$copy"
    } | grep -o -- '--[a-z][a-z0-9-]*' | sort -u)
    listed=$(grep -o -- '--[a-z][a-z0-9-]*' <<<"$help" | sort -u)
    [[ -n $listed ]] || fail "$program --help lists no option"
    while read -r option; do
        fail "docs/command-line.md names $option, which PopraviKljuce --help does not list"
    done < <(comm -23 <(echo "$documented") <(echo "$listed"))
    while read -r option; do
        fail "docs/command-line.md does not name $option, which PopraviKljuce --help lists"
    done < <(comm -13 <(echo "$documented") <(echo "$listed"))
fi
exit $status

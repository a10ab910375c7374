#!/bin/bash
# Builds the Debian package from a built tree and checks it as Debian would: its
# control fields, its files, lintian, and the program unpacked into a throwaway
# root, where every shared library it needs must resolve.
# Usage: check_package.sh CPACK BUILD_DIR VERSION
set -euo pipefail
cpack=$1
build=$2
version=$3

NAME=popravi-kljuce
PROGRAM=usr/bin/PopraviKljuce
DESKTOP=usr/share/applications/popravikljuce.desktop
METAINFO=usr/share/metainfo/si.vantrel.popravikljuce.metainfo.xml

# Lintian tags this package may carry, each with the reason.
ACCEPTED_TAGS=(
    # A window program started from the menu: it takes no options, and setting up
    # its ODBC data source is in the README.
    no-manual-page
    # The compiler's version string in the program's .comment section (a few dozen
    # bytes): CPack strips symbols and debugging information, not that section.
    binary-has-unneeded-section
)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A step that cannot go on (a missing file, a tool that fails) ends the test; say which.
trap 'echo "FAIL: line $LINENO: $BASH_COMMAND" >&2' ERR
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}
section() { echo "== $*"; }

section "building the package"
# Into a directory of the test's own, so a package scripts/package left in the
# build tree is neither taken for this one nor replaced. cpack first brings the
# build tree up to date (its preinstall step), which after scripts/setup's build
# has nothing left to do.
if ! "$cpack" --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1; then
    cat "$work/cpack.log"
    echo "FAIL: cpack" >&2
    exit 1
fi
shopt -s nullglob
debs=("$work"/out/*.deb)
shopt -u nullglob
if ((${#debs[@]} != 1)); then
    cat "$work/cpack.log"
    echo "FAIL: expected one package, found ${#debs[@]}" >&2
    exit 1
fi
deb=${debs[0]}
arch=$(dpkg --print-architecture)
echo "$deb"
[[ $(basename "$deb") == "${NAME}_${version}_${arch}.deb" ]] ||
    fail "file name $(basename "$deb"), not ${NAME}_${version}_${arch}.deb"

section "control fields"
dpkg-deb -I "$deb"
field() { dpkg-deb -f "$deb" "$1"; }
[[ $(field Package) == "$NAME" ]] || fail "Package: $(field Package)"
[[ $(field Version) == "$version" ]] || fail "Version: $(field Version), the project is $version"
[[ $(field Architecture) == "$arch" ]] || fail "Architecture: $(field Architecture)"
[[ $(field Section) == database ]] || fail "Section: $(field Section)"
[[ $(field Maintainer) =~ ^[^\<\>]+\ \<[^\<\>@\ ]+@[^\<\>@\ ]+\>$ ]] ||
    fail "Maintainer is not 'name <address>': $(field Maintainer)"
# FreeTDS reaches SQL Server; without a driver the program lists no data source.
[[ $(field Recommends) == tdsodbc ]] || fail "Recommends: $(field Recommends)"
description=$(field Description)
summary=$(head -n 1 <<<"$description")
[[ -n $summary && ${#summary} -le 80 ]] || fail "summary line: '$summary'"
grep -q '^ English: ' <<<"$description" || fail "no English line in the description"
# Package names in Depends, without versions, alternatives flattened.
depends=$(field Depends | tr ',|' '\n\n' | sed -E 's/\(.*\)//; s/:any//; s/^ +//; s/ +$//; /^$/d' | sort -u)
echo "Depends names: $(tr '\n' ' ' <<<"$depends")"
# Qt's own dialogs in Slovenian come from Qt's translation.
grep -qx qt6-translations-l10n <<<"$depends" || fail "Depends does not name qt6-translations-l10n"

section "file list"
dpkg-deb -c "$deb"
# Everything but directories, as "mode owner/group path".
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $1, $2, $6 }' | sort >"$work/files"
expected=(
    "./$PROGRAM"
    "./$DESKTOP"
    "./usr/share/doc/$NAME/changelog.gz"
    "./usr/share/doc/$NAME/copyright"
    "./usr/share/icons/hicolor/32x32/apps/popravikljuce.png"
    "./$METAINFO"
)
# The user manual F1 opens, docs/ as it stands.
for doc in "$(dirname "$0")"/../../docs/*.md "$(dirname "$0")"/../../docs/*.png; do
    expected+=("./usr/share/doc/$NAME/manual/$(basename "$doc")")
done
diff <(printf '%s\n' "${expected[@]}" | sort) <(awk '{ print $3 }' "$work/files" | sort) ||
    fail "the package holds other files than the program's (diff: expected < > packaged)"
awk '$2 != "root/root" { print }' "$work/files" | grep . && fail "files not owned by root"
awk -v p="./$PROGRAM" '$3 == p && $1 != "-rwxr-xr-x" { print }' "$work/files" | grep . &&
    fail "the program is not rwxr-xr-x"
awk -v p="./$PROGRAM" '$3 != p && $1 != "-rw-r--r--" { print }' "$work/files" | grep . &&
    fail "data files not rw-r--r--"

section "lintian"
accepted=$(IFS=,; echo "${ACCEPTED_TAGS[*]}")
# As root in CI, hence --allow-root. Warnings fail as errors do.
if ! lintian --allow-root --fail-on error,warning --display-info \
    ${accepted:+--suppress-tags "$accepted"} "$deb" | tee "$work/lintian"; then
    fail "lintian"
fi
# Information tags do not fail lintian itself; here they do, unless accepted.
grep -E '^I: ' "$work/lintian" && fail "lintian information tags"

section "unpacked into a throwaway root"
root=$work/root
dpkg -x "$deb" "$root"
program=$root/$PROGRAM
[[ -x $program ]] || fail "$PROGRAM is not executable"

# Every library resolves, and none from the build tree.
if ! ldd "$program" >"$work/ldd"; then
    fail "ldd $PROGRAM"
fi
cat "$work/ldd"
grep 'not found' "$work/ldd" && fail "libraries that do not resolve"
grep -F "$build" "$work/ldd" && fail "libraries resolved from the build tree"
readelf -d "$program" | grep -E 'R(UN)?PATH' && fail "the program carries a library search path"
needed=$(readelf -d "$program" | sed -nE 's/.*\(NEEDED\).*\[(.*)\]/\1/p')
grep -q '^libQt6Widgets\.so' <<<"$needed" || fail "not linked with Qt Widgets: $needed"
grep -q '^libodbc\.so' <<<"$needed" || fail "not linked with unixODBC: $needed"
# The package of each needed library is in Depends (dpkg-shlibdeps' work).
for lib in $needed; do
    path=$(awk -v l="$lib" '$1 == l && $2 == "=>" { print $3 }' "$work/ldd")
    [[ -n $path ]] || { fail "ldd does not show where $lib is"; continue; }
    owner=
    # Merged /usr: dpkg knows the file under whichever name its package ships.
    for candidate in "$path" "/usr$path" "${path#/usr}" "$(readlink -f "$path")"; do
        owner=$(dpkg -S "$candidate" 2>/dev/null | head -n 1 | sed -E 's/[:,].*//') && [[ -n $owner ]] && break
    done
    if [[ -z $owner ]]; then
        fail "no installed package holds $path ($lib)"
    elif ! grep -qx "$owner" <<<"$depends"; then
        fail "$lib comes from $owner, which Depends does not name"
    else
        echo "$lib: $owner"
    fi
done

# The menu entry, the icon and the metainfo name one another.
desktop-file-validate "$root/$DESKTOP" || fail "desktop-file-validate"
appstreamcli validate --no-net --strict "$root/$METAINFO" || fail "appstreamcli validate"
icon=$(sed -n 's/^Icon=//p' "$root/$DESKTOP")
[[ -f $root/usr/share/icons/hicolor/32x32/apps/$icon.png ]] || fail "no icon '$icon' for the menu entry"
grep -q "<icon type=\"stock\">$icon</icon>" "$root/$METAINFO" || fail "the metainfo's icon is not '$icon'"
starts=$(sed -n 's/^Exec=//p' "$root/$DESKTOP")
[[ -x $root/usr/bin/$starts ]] || fail "the menu entry starts '$starts', which the package does not hold"
grep -q "<binary>$starts</binary>" "$root/$METAINFO" || fail "the metainfo does not provide '$starts'"
grep -q "<launchable type=\"desktop-id\">$(basename "$DESKTOP")</launchable>" "$root/$METAINFO" ||
    fail "the metainfo does not launch $(basename "$DESKTOP")"
# Policy: the changelog's newest entry is the version being packaged.
gzip -dc "$root/usr/share/doc/$NAME/changelog.gz" >"$work/changelog"
[[ $(dpkg-parsechangelog -l "$work/changelog" -S Source) == "$NAME" ]] ||
    fail "the changelog is not $NAME's"
[[ $(dpkg-parsechangelog -l "$work/changelog" -S Version) == "$version" ]] ||
    fail "the changelog's newest entry is $(dpkg-parsechangelog -l "$work/changelog" -S Version), the package $version (add an entry to packaging/changelog)"

if ((failures)); then
    echo "$failures check(s) failed" >&2
    exit 1
fi
echo "package checks passed"

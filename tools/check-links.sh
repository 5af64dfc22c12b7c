#!/bin/sh
# Checks that every relative link in Markdown files points at something that
# is there:
#   tools/check-links.sh         the repository's tracked Markdown files; a
#                                link must name a tracked file, or a folder
#                                that holds one, so it holds on a fresh clone
#   tools/check-links.sh FOLDER  every Markdown file under FOLDER (the release
#                                zip's files, say); a link must name a file or
#                                folder under FOLDER and may not leave it
# The links are inline ones, [text](target) and images, and reference
# definitions, [name]: target, outside code. Web and mail addresses are not
# checked, nor is the #anchor part of a link. A link that starts with / is
# taken from the top, as GitHub takes it. Prints each broken link as
# file:line: target, and exits non-zero if there is one.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)

if [ $# -eq 0 ]; then
    root=$top
    mode=repository
    files=$(cd "$root" && git ls-files '*.md')
else
    root=$(cd "$1" && pwd)
    mode=folder
    files=$(cd "$root" && find . -type f -name '*.md' | sed 's|^\./||' | sort)
fi

# Prints "line<TAB>target" for each link of a Markdown file: fenced code
# blocks and code spans are left out first.
links() {
    awk '
        /^ ? ? ?(```|~~~)/ { fenced = !fenced; next }
        fenced { next }
        {
            line = $0
            gsub(/`[^`]*`/, "", line)
            if (match(line, /^ ? ? ?\[[^]]+\]:[ \t]+[^ \t]+/)) {
                target = substr(line, RSTART, RLENGTH)
                sub(/^ *\[[^]]+\]:[ \t]+/, "", target)
                print NR "\t" target
            }
            while (match(line, /\]\([^)]*\)/)) {
                target = substr(line, RSTART + 2, RLENGTH - 3)
                line = substr(line, RSTART + RLENGTH)
                sub(/^[ \t]+/, "", target)
                sub(/[ \t].*$/, "", target)
                print NR "\t" target
            }
        }
    ' "$1"
}

# Whether a path relative to the root names something there.
present() {
    if [ "$mode" = repository ]; then
        [ -n "$(cd "$root" && git ls-files -- ":(literal)$1" | head -n 1)" ]
    else
        [ -e "$root/$1" ]
    fi
}

list=$(mktemp)
trap 'rm -f "$list"' EXIT
tab=$(printf '\t')
broken=0
for file in $files; do
    dir=$(dirname "$file")
    links "$root/$file" >"$list"
    while IFS="$tab" read -r line target; do
        target=${target#<}
        target=${target%>}
        case $target in
        '' | '#'* | *://* | mailto:*) continue ;;
        esac
        path=${target%%#*}
        case $path in
        /*) wanted=${path#/} ;;
        *) wanted=$dir/$path ;;
        esac
        # Made relative to the root, with . and .. taken out; one that leaves
        # the root starts with ../.
        relative=$(realpath -m --relative-to="$root" "$root/$wanted")
        case $relative in
        .. | ../*) ok=no ;;
        .) ok=yes ;;
        *) if present "$relative"; then ok=yes; else ok=no; fi ;;
        esac
        if [ "$ok" = no ]; then
            echo "$file:$line: $target" >&2
            broken=1
        fi
    done <"$list"
done

if [ "$broken" -ne 0 ]; then
    echo "links: the links above point at nothing in $root" >&2
    exit 1
fi
echo "links: every relative link holds ($mode $root)" >&2

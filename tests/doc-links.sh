#!/bin/sh
# The link check of the lint, tools/check-links.sh, on pages of its own:
#   - on a folder (as for the release zip): each row a page with one link and
#     whether the check must pass it or name it as broken;
#   - on a repository: a link to a tracked file holds, one to a file that is
#     there but not tracked (a fresh clone would lack it) does not.
# Usage: doc-links.sh CHECK_LINKS
set -eu
check_links=$1
top=$(mktemp -d)
trap 'rm -rf "$top"' EXIT
failures=0

# A folder with a page at its top and one in docs/, beside a file outside it.
mkdir -p "$top/zip/docs/images" "$top/zip/examples"
: >"$top/outside.md"
: >"$top/zip/LICENSE"
: >"$top/zip/docs/error-codes.md"
: >"$top/zip/examples/sample.inf"

# check NAME PAGE EXPECTED: runs the check on the folder with PAGE (under
# zip/) holding the row's text; EXPECTED is pass or broken.
check() {
    printf '%b\n' "$4" >"$top/zip/$2"
    if sh "$check_links" "$top/zip" >"$top/out.txt" 2>&1; then got=pass; else got=broken; fi
    rm -f "$top/zip/$2"
    if [ "$got" = "$3" ]; then
        printf 'ok: %s\n' "$1"
    else
        printf 'FAILED: %s: expected %s, got %s\n' "$1" "$3" "$got"
        cat "$top/out.txt"
        failures=$((failures + 1))
    fi
}

# Each row: name | page | expected | the page's text (\n between lines).
while IFS='|' read -r name page expected text; do
    check "$name" "$page" "$expected" "$text"
done <<'EOF'
a file beside the page|README.md|pass|See [the license](LICENSE).
a file in a folder|README.md|pass|See [codes](docs/error-codes.md) and [codes](docs/error-codes.md#0x5).
a missing file|README.md|broken|See [building](docs/building.md).
a missing file after a good one on the line|README.md|broken|[a](LICENSE) and [b](CONTRIBUTING.md)
a title after the target|README.md|pass|[codes](docs/error-codes.md "Error codes")
a missing image|README.md|broken|![logo](docs/images/logo.png)
a missing reference definition|README.md|broken|[codes][c]\n\n[c]: docs/codes.md
a reference definition|README.md|pass|[codes][c]\n\n[c]: docs/error-codes.md
a folder|README.md|pass|The [examples](examples/).
a page in a folder, up to the top|docs/guide.md|pass|See [the license](../LICENSE).
a link that leaves the folder|docs/guide.md|broken|See [it](../../outside.md).
from the top, as GitHub takes it|docs/guide.md|pass|See [the license](/LICENSE).
in a code span|README.md|pass|Write `[text](target.md)` for a link.
in a fenced block|README.md|pass|```\n[text](target.md)\n```
web and mail addresses, an anchor|README.md|pass|[w](https://example.org/x.md) [m](mailto:a@example.org) [top](#velmor)
EOF

# A repository: a copy of the check in its tools/, a page tracked with links
# to a tracked file, then to one that is there but not tracked.
repo="$top/repo"
mkdir -p "$repo/tools" "$repo/docs"
cp "$check_links" "$repo/tools/check-links.sh"
printf '[codes](docs/error-codes.md)\n' >"$repo/README.md"
: >"$repo/docs/error-codes.md"
: >"$repo/docs/untracked.md"
git -C "$repo" init -q
git -C "$repo" add README.md docs/error-codes.md tools/check-links.sh
repository() {
    if sh "$repo/tools/check-links.sh" >"$top/out.txt" 2>&1; then got=pass; else got=broken; fi
    if [ "$got" = "$2" ]; then
        printf 'ok: %s\n' "$1"
    else
        printf 'FAILED: %s: expected %s, got %s\n' "$1" "$2" "$got"
        cat "$top/out.txt"
        failures=$((failures + 1))
    fi
}
repository "a repository: a tracked file" pass
printf '[new](docs/untracked.md)\n' >>"$repo/README.md"
repository "a repository: a file that is not tracked" broken

[ "$failures" -eq 0 ]

#!/bin/sh
# Lays out every tracked C++ file by .clang-format, in place:
#   scripts/format.sh            format them all
#   scripts/format.sh --check    change nothing; name each file the formatter
#                                would change and fail if there is one
# Run from anywhere inside the repository. CLANG_FORMAT names the formatter
# (default clang-format-14: another version lays some lines out differently).
set -eu
cd "$(git rev-parse --show-toplevel)"
formatter=${CLANG_FORMAT:-clang-format-14}
if ! command -v "$formatter" >/dev/null 2>&1; then
    echo "format.sh: no $formatter (apt-get install clang-format-14)" >&2
    exit 2
fi
list=$(mktemp)
trap 'rm -f "$list" "$list.out"' EXIT
# Every name a C or C++ source, header or included body goes by, so that a
# file cannot escape the layout by its suffix.
git ls-files -z -- '*.c' '*.cc' '*.cpp' '*.cxx' '*.c++' '*.C' '*.h' '*.hh' '*.hpp' '*.hxx' '*.h++' '*.H' \
    '*.inl' '*.ipp' '*.tpp' '*.tcc' '*.inc' >"$list"
case "${1:-}" in
    --check)
        # --dry-run --Werror names each file with its first changed line.
        if ! xargs -0 -n 40 -P 4 "$formatter" --style=file --dry-run --Werror <"$list" 2>"$list.out"; then
            grep -o '^[^:]*:[0-9]*:[0-9]*: error' "$list.out" | sed 's/: error$//' | sort -u -t: -k1,1 |
                sed 's/^/would change: /'
            count=$(grep -o '^[^:]*:[0-9]*:[0-9]*: error' "$list.out" | cut -d: -f1 | sort -u | wc -l)
            rm -f "$list.out"
            echo "$count file(s) differ from .clang-format: run scripts/format.sh"
            exit 1
        fi
        rm -f "$list.out"
        echo "every tracked C++ file is laid out as .clang-format says"
        ;;
    "")
        xargs -0 -n 40 -P 4 "$formatter" --style=file -i <"$list"
        ;;
    *)
        echo "usage: scripts/format.sh [--check]" >&2
        exit 2
        ;;
esac

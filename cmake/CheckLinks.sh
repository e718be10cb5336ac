#!/bin/sh
# Run as a test:
#   CheckLinks.sh <rules> <library>=<file>[|<file>...] ...
# Each rule is "library:allowed|allowed|...", rules separated by commas, as in
# CheckLayers.cmake: a library may use the symbols of the libraries its rule
# names (itself included). Every archive is read with nm; a symbol an object
# needs (undefined) and that no allowed library defines, but another library
# of the list does, is a call upward or sideways: the check fails and names
# the library, the object, the symbol and the library that defines it.
# A file is an archive or an object: a program's own objects, in no archive,
# are given as the top layer, so that a call from below to a function only
# the program defines is named and not taken for the system's. A need is an
# undefined reference, weak ones (nm's w and v) included: a weak declaration
# still calls upward when the symbol is there.
#
# Why not leave it to the linker: static archives linked into one program
# resolve an upward reference whenever something else pulled the defining
# object in, so the game links whatever its layers call.
#
# NM names the nm to use (default nm).
set -eu
if [ $# -lt 2 ]; then
    echo "usage: CheckLinks.sh library:allowed|...,... library=archive ..." >&2
    exit 2
fi
rules=$1
shift
nm=${NM:-nm}
listing=$(mktemp)
trap 'rm -f "$listing" "$listing.one" "$listing.out"' EXIT
for pair in "$@"; do
    lib=${pair%%=*}
    files=${pair#*=}
    old_ifs=$IFS
    IFS='|'
    set -f
    for archive in $files; do
        IFS=$old_ifs
        if [ ! -f "$archive" ]; then
            echo "no archive or object $archive for $lib" >&2
            exit 2
        fi
        # -A -P: "archive[object]: symbol type [value size]" (an object
        # alone: "object: symbol ..."), one a line.
        if ! "$nm" -A -P "$archive" >"$listing.one"; then
            echo "$nm could not read $archive" >&2
            exit 2
        fi
        sed "s|^|$lib |" "$listing.one" >>"$listing"
    done
    set +f
    IFS=$old_ifs
done

awk -v rules="$rules" '
BEGIN {
    n = split(rules, rs, ",")
    for (i = 1; i <= n; i++) {
        split(rs[i], parts, ":")
        m = split(parts[2], al, "|")
        for (j = 1; j <= m; j++) allowed[parts[1], al[j]] = 1
        allowed[parts[1], parts[1]] = 1
        ruled[parts[1]] = 1
    }
}
{
    lib = $1; where = $2; sym = $3; type = $4
    sub(/:$/, "", where)
    if (where ~ /\]$/) { sub(/^[^[]*\[/, "", where); sub(/\]$/, "", where) }
    else sub(/^.*\//, "", where)
    if (type == "U" || type == "w" || type == "v") {
        nu++; ulib[nu] = lib; uobj[nu] = where; usym[nu] = sym
    } else if (type ~ /^[ABCDGRSTVWiu]$/) {
        # Every kind of definition counts, weak ones too (an inline function
        # or template instance defined in a lower library serves it).
        if (!((sym, lib) in defs)) { defs[sym, lib] = 1; definers[sym] = definers[sym] " " lib }
    }
}
END {
    for (l in ruled) seen[l] = 0
    faults = 0
    for (i = 1; i <= nu; i++) {
        lib = ulib[i]; sym = usym[i]
        if (!(lib in ruled)) { print "no rule for library " lib > "/dev/stderr"; exit 2 }
        if (!(sym in definers)) continue       # the system or a toolkit defines it
        ok = 0
        k = split(definers[sym], ds, " ")
        for (j = 1; j <= k; j++) if ((lib, ds[j]) in allowed) ok = 1
        if (ok) continue
        print "  " lib " (" uobj[i] "): " sym " (defined in" definers[sym] ")"
        faults++
    }
    if (faults) exit 1
}
' "$listing" >"$listing.out" || status=$?
status=${status:-0}
if [ "$status" -ne 0 ]; then
    if [ -s "$listing.out" ]; then
        echo "a library needs symbols that only a library it may not use defines (library (object): symbol):"
        # Demangled beside the raw name, so a fault reads as the call it is.
        while IFS= read -r line; do
            sym=$(printf '%s\n' "$line" | sed 's/^[^:]*: \([^ ]*\) .*/\1/')
            printf '%s = %s\n' "$line" "$(printf '%s\n' "$sym" | c++filt)"
        done <"$listing.out"
    fi
    exit "$status"
fi
echo "$# libraries: every symbol a library needs is its own, a library's below it or the system's"

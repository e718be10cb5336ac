#!/bin/sh
# Run as a test, after the build:
#   CheckDeps.sh <build folder> <source root> <rules> <faces> <toolkit ERE> <game ERE>
# Reads what the compiler actually read: ninja's dependency records
# (ninja -t deps) list every header each object's compile opened, with the
# paths the compiler resolved. Each path is made real (symlinks and ".."
# resolved), so no spelling of an include escapes: a macro, a digraph, a
# continued line, a comment inside the directive, an included .inl, a
# symlink inside the folder, or a toolkit header reached by a path of its own.
#
# <rules> is "folder:allowed|allowed|...", comma separated, as in
# CheckLayers.cmake. An object compiled from <source root>/<folder>/ fails
# when it read a header of a source folder its rule does not name, a header
# of another engine (a folder in <faces>) other than that engine's face
# ("physics/Dyn.h|soundlib/snd.h"), a toolkit header (<toolkit ERE>, matched
# against the real path) outside platform/, or in game/ a GL, EGL or SDL video
# header (<game ERE>). Objects of other folders (tests, benches, tools) are
# not checked; headers generated in the build folder are not source folders.
#
# NINJA names the ninja to use (default ninja).
set -eu
if [ $# -ne 6 ]; then
    echo "usage: CheckDeps.sh build root rules faces toolkit-ERE game-ERE" >&2
    exit 2
fi
build=$1
root=$(realpath "$2")
rules=$3
faces=$4
toolkit=$5
gamebans=$6
ninja=${NINJA:-ninja}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
if ! "$ninja" -C "$build" -t deps >"$tmp/deps" 2>"$tmp/err"; then
    cat "$tmp/err" >&2
    echo "could not read the dependency records of $build" >&2
    exit 2
fi
# Relative paths are the build folder's.
cd "$build"
# object<TAB>header, one a line; then every header path made real once.
awk '/^[^ \t].*: #deps/ { obj = $1; sub(/:$/, "", obj); next }
     /^    / { h = $0; sub(/^    /, "", h); print obj "\t" h }' "$tmp/deps" >"$tmp/pairs"
if [ ! -s "$tmp/pairs" ]; then
    echo "no dependency records in $build: is it built?" >&2
    exit 2
fi
cut -f2 "$tmp/pairs" | sort -u >"$tmp/headers"
tr '\n' '\0' <"$tmp/headers" | xargs -0 realpath -m -- >"$tmp/real"
paste "$tmp/headers" "$tmp/real" >"$tmp/map"

awk -F '\t' -v root="$root/" -v rules="$rules" -v faces="$faces" -v toolkit="$toolkit" -v gamebans="$gamebans" '
BEGIN {
    n = split(rules, rs, ",")
    for (i = 1; i <= n; i++) {
        split(rs[i], parts, ":")
        m = split(parts[2], al, "|")
        for (j = 1; j <= m; j++) allowed[parts[1], al[j]] = 1
        allowed[parts[1], parts[1]] = 1
        ruled[parts[1]] = 1
    }
    m = split(faces, fs, "|")
    for (j = 1; j <= m; j++) { face[fs[j]] = 1; split(fs[j], fp, "/"); engine[fp[1]] = 1 }
}
FILENAME == ARGV[1] { real[$1] = $2; next }
{
    obj = $1; hdr = $2
    # CMakeFiles/<target>.dir/<source path>.o: the source folder.
    src = obj
    if (!sub(/^.*\.dir\//, "", src)) next
    sub(/^\.\//, "", src)
    folder = src; sub(/\/.*$/, "", folder)
    if (!(folder in ruled)) next
    path = real[hdr]
    why = ""
    if (index(path, root) == 1) {
        rel = substr(path, length(root) + 1)
        to = rel; sub(/\/.*$/, "", to)
        if (to in ruled) {
            if (!((folder, to) in allowed)) why = "a folder it may not use"
            else if (to != folder && (to in engine) && !(rel in face)) why = "inside an engine, not its face"
        }
    }
    if (why == "" && folder != "platform" && path ~ toolkit) why = "a toolkit header outside platform/"
    if (why == "" && folder == "game" && path ~ gamebans) why = "a GL or SDL video header in game/"
    # The first such header of each object names it.
    if (why != "" && !(src in told)) {
        told[src] = 1
        name = src; sub(/\.o(bj)?$/, "", name)
        print "  " name ": " path " (" why ")"
        faults++
    }
}
END { if (faults) exit 1 }
' "$tmp/map" "$tmp/pairs" >"$tmp/out" || status=$?
status=${status:-0}
if [ "$status" -ne 0 ]; then
    echo "sources whose compile read a header their folder may not (source: first such header):"
    cat "$tmp/out"
    exit "$status"
fi
objects=$(cut -f1 "$tmp/pairs" | sort -u | wc -l)
echo "$objects objects: every header the compiler read is allowed to its folder"

#!/bin/sh
# Run as a test:
#   CheckDepsTest.sh <CheckDeps.sh> <scratch folder> <ninja> <C++ compiler> <toolkit ERE> <game ERE>
# The header check on a small project of its own, built by ninja as CMake's
# Ninja generator builds (objects in <target>.dir, gcc-style dependencies):
# a clean tree passes; then each upward or banned include, planted alone in
# a file of its own in every spelling the text scan misses, fails it and is
# named with its source.
set -eu
checker=$1
work=$2
ninja=$3
cxx=$4
toolkit=$5
gamebans=$6
rules="platform:platform,physics:physics,game:game|physics|platform,render:render|game|physics|platform"
failures=""
rm -rf "$work"
mkdir -p "$work/src/platform" "$work/src/physics/core" "$work/src/game" "$work/src/render"
src=$work/src
printf '%s\n' '#pragma once' 'inline int View() { return 1; }' >"$src/render/PlayView.h"
printf '%s\n' '#pragma once' 'inline int Files() { return 2; }' >"$src/platform/Files.h"
printf '%s\n' '#pragma once' 'inline int Step() { return 3; }' >"$src/physics/Dyn.h"
printf '%s\n' '#pragma once' 'inline int Inner() { return 4; }' >"$src/physics/core/phVector.h"
printf '%s\n' '#include "platform/Files.h"' '#include "physics/Dyn.h"' '#include <cmath>' \
    'int Ball() { return Files() + Step(); }' >"$src/game/Ball.cpp"
printf '%s\n' '#include "game/Ball.h"' '#include "render/PlayView.h"' 'int Draw() { return View(); }' \
    >"$src/render/Draw.cpp"
printf '%s\n' '#pragma once' 'int Ball();' >"$src/game/Ball.h"

# build: a build.ninja for every source now in the tree, then ninja.
build() {
    mkdir -p "$work/build"
    {
        printf 'rule cxx\n  command = %s -MD -MF $out.d -I%s -c $in -o $out\n' "$cxx" "$src"
        printf '  deps = gcc\n  depfile = $out.d\n'
        (cd "$src" && find . -name '*.cpp' | sed 's|^\./||' | sort) | while read -r file; do
            printf 'build CMakeFiles/plant.dir/%s.o: cxx %s/%s\n' "$file" "$src" "$file"
        done
    } >"$work/build/build.ninja"
    "$ninja" -C "$work/build" >"$work/ninja.log" 2>&1 || {
        cat "$work/ninja.log"
        exit 2
    }
}
run() {
    NINJA=$ninja sh "$checker" "$work/build" "$src" "$rules" "physics/Dyn.h" "$toolkit" "$gamebans" 2>&1
}
build
if ! out=$(run); then
    failures="${failures}the clean tree fails:
$out
"
fi

# plant <file> <text>: a source of its own; each is named after the build.
planted=""
plant() {
    printf '%s\n' "$2" >"$src/$1"
    planted="$planted $1"
}
plant game/Macro.cpp '#define ZUP "../render/PlayView.h"
#include ZUP'
plant game/Digraph.cpp '%:include "../render/PlayView.h"'
plant game/Continued.cpp '#include \
"../render/PlayView.h"'
plant game/Comment.cpp '#include/**/"../render/PlayView.h"'
printf '%s\n' '#include "../render/PlayView.h"' >"$src/game/ZUp.inl"
plant game/Inl.cpp '#include "ZUp.inl"'
ln -s ../render/PlayView.h "$src/game/ZPV.h"
plant game/Link.cpp '#include "ZPV.h"'
plant game/Inner.cpp '#include "../physics/core/phVector.h"'
plant render/DotJpeg.cpp '#include <cstdio>
#include <./jpeglib.h>'
plant render/Arch.cpp '#include <x86_64-linux-gnu/libavcodec/avcodec.h>'
plant render/Absolute.cpp '#include <cstdio>
#include "/usr/include/jpeglib.h"'
plant render/Up.cpp '#include <cstdio>
#include <linux/../jpeglib.h>'
plant render/MacroTk.cpp '#include <cstdio>
#define TK <jpeglib.h>
#include TK'
plant render/Video.cpp '#include <linux/videodev2.h>'
plant game/Egl.cpp '#include <EGL/egl.h>'
plant physics/Sideways.cpp '#include "../platform/Files.h"'
build
if out=$(run); then
    failures="${failures}passed with the plants in
"
else
    for file in $planted; do
        if ! printf '%s\n' "$out" | grep -q "^  $file: "; then
            failures="${failures}did not name $file
"
        fi
    done
    for file in game/Ball.cpp render/Draw.cpp; do
        if printf '%s\n' "$out" | grep -q "^  $file: "; then
            failures="${failures}named the clean $file
"
        fi
    done
fi
if [ -n "$failures" ]; then
    printf 'the header check misread its fixture:\n%s' "$failures"
    printf '%s\n' "$out"
    exit 1
fi
rm -rf "$work"
echo "the clean tree passes; every planted include is named"

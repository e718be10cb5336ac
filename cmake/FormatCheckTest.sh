#!/bin/sh
# Run as a test:
#   FormatCheckTest.sh <format.sh> <.clang-format> <scratch folder>
# The layout check on a repository of its own: laid-out files pass, and a
# tracked file the formatter would change fails it and is named, while an
# untracked one is left alone.
set -eu
script=$1
style=$2
work=$3
rm -rf "$work"
mkdir -p "$work/scripts" "$work/game"
cp "$script" "$work/scripts/format.sh"
cp "$style" "$work/.clang-format"
cd "$work"
git init -q .
printf '%s\n' '// Laid out.' 'int Twice(int v) { return 2 * v; }' >game/Good.cpp
printf '%s\n' '#pragma once' 'struct Pair {' '    int a, b;' '};' >game/Good.h
printf '%s\n' 'int   Messy( int v ){return v;}' >untracked.cpp
git add scripts game .clang-format
failures=""
if ! out=$(sh scripts/format.sh --check 2>&1); then
    failures="${failures}laid-out files fail:
$out
"
fi
printf '%s\n' 'int Half(int v)' '{' '  return v/2;' '}' >game/Bad.cpp
git add game/Bad.cpp
if out=$(sh scripts/format.sh --check 2>&1); then
    failures="${failures}passed with game/Bad.cpp mislaid
"
elif ! printf '%s\n' "$out" | grep -q "^would change: game/Bad.cpp:1:"; then
    failures="${failures}failed without naming game/Bad.cpp:
$out
"
elif printf '%s\n' "$out" | grep -q "Good\|untracked"; then
    failures="${failures}named a file it should not:
$out
"
fi
# Every C++ suffix is checked, not only .cpp and .h: one mislaid file of
# each, checked in one run, each named.
git rm -q --cached game/Bad.cpp
rm game/Bad.cpp
suffixes="c cc cxx c++ C hh hpp hxx h++ H inl ipp tpp tcc inc"
for suffix in $suffixes; do
    printf '%s\n' 'int Half(int v)' '{' '  return v/2;' '}' >"game/Bad.$suffix"
    git add "game/Bad.$suffix"
done
if out=$(sh scripts/format.sh --check 2>&1); then
    failures="${failures}passed with a mislaid file of every suffix
"
fi
for suffix in $suffixes; do
    if ! printf '%s\n' "$out" | grep -q "^would change: game/Bad.$suffix:1:"; then
        failures="${failures}did not name game/Bad.$suffix:
$out
"
    fi
    git rm -q --cached "game/Bad.$suffix"
    rm "game/Bad.$suffix"
done
printf '%s\n' 'int Half(int v)' '{' '  return v/2;' '}' >game/Bad.inl
git add game/Bad.inl
# Formatting lays the file out so that the check passes, and leaves the
# untracked file as it was.
sh scripts/format.sh
if ! out=$(sh scripts/format.sh --check 2>&1); then
    failures="${failures}still fails after format.sh:
$out
"
fi
if [ "$(cat untracked.cpp)" != 'int   Messy( int v ){return v;}' ]; then
    failures="${failures}format.sh changed an untracked file
"
fi
cd /
rm -rf "$work"
if [ -n "$failures" ]; then
    printf 'the layout check misread its fixture:\n%s' "$failures"
    exit 1
fi
echo "a laid-out repository passes; a misplaced brace is named and format.sh mends it"

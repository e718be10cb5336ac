#!/bin/sh
# Run as a test:
#   CheckLinksTest.sh <CheckLinks.sh> <scratch folder> <C++ compiler> <ar>
# The link check on archives of its own: a clean set passes, and each upward
# or sideways call, planted alone, fails it and is named with its library,
# object and symbol.
set -eu
checker=$1
work=$2
cxx=$3
ar=$4
rules="low:low,side:side,high:high|low|side"
failures=""
rm -rf "$work"
mkdir -p "$work"

# compile <file.cpp> <text>: writes the source and compiles it once.
compile() {
    printf '%s\n' "$2" >"$work/$1"
    "$cxx" -O0 -c -x c++ "$work/$1" -o "$work/${1%.cpp}.o"
}
# archive <name> <object>...: a fresh lib<name>.a of those objects.
archive() {
    name=$1
    shift
    rm -f "$work/lib$name.a"
    (cd "$work" && "$ar" rcs "lib$name.a" "$@")
}
run() {
    sh "$checker" "$rules" "low=$work/liblow.a" "side=$work/libside.a" "high=$work/libhigh.a|$work/main.o" 2>&1
}

# The clean set: high calls low and side, low and high both use one inline
# function (a weak definition in each), and everything calls the system.
compile low.cpp 'extern "C" int puts(const char*);
inline int Twice(int v) { return 2 * v; }
int Low(int v) { puts("low"); return Twice(v); }'
compile side.cpp 'int Side() { return 3; }'
compile high.cpp 'extern "C" int puts(const char*);
inline int Twice(int v) { return 2 * v; }
int Low(int); int Side();
namespace net { void InitNetwork() { puts("up"); } }
int Level = 1;
int High() { return Low(Twice(1)) + Side(); }'
# The program's own object, in no archive: given beside high's archive.
compile main.cpp 'int High(); int MainOnly() { return 7; } int main() { return High() + MainOnly(); }'
archive side side.o
archive high high.o
archive low low.o
if ! out=$(run); then
    failures="${failures}the clean set fails:
$out
"
fi

# Each case: the extra file planted in low, what it holds, what the fault names.
check_case() {
    file=$1
    text=$2
    expect=$3
    compile "$file" "$text"
    archive low low.o "${file%.cpp}.o"
    if out=$(run); then
        failures="${failures}passed with $file: $text
"
    elif ! printf '%s\n' "$out" | grep -q "^  low (${file%.cpp}.o): .*$expect"; then
        failures="${failures}failed without naming $file and $expect:
$out
"
    fi
}
check_case up.cpp 'namespace net { void InitNetwork(); } void Up() { net::InitNetwork(); }' 'net::InitNetwork()'
check_case upc.cpp 'int High(); int UpToo() { return High(); }' 'High()'
check_case sideways.cpp 'int Side(); int Across() { return Side(); }' 'Side()'
# Only a library above defines the function a lower one takes the address of.
check_case address.cpp 'int High(); int (*Hook)() = &High;' 'High()'
# A weak declaration is still a call when the symbol is linked in.
check_case weak.cpp '__attribute__((weak)) int High(); int WeakUp() { return High ? High() : 0; }' 'High()'
check_case weakdata.cpp '__attribute__((weak)) extern int Level; int* WeakData() { return &Level; }' 'Level'
# Only the program object, not an archive, defines it.
check_case mainonly.cpp 'int MainOnly(); int Sneak() { return MainOnly(); }' 'MainOnly()'

rm -rf "$work"
if [ -n "$failures" ]; then
    printf 'the link check misread its fixture:\n%s' "$failures"
    exit 1
fi
echo "the clean archives pass; 7 planted calls across the layers fail"

#!/bin/sh
# No call circle among the sources of one folder of a static library: a member calls another
# when a symbol it leaves undefined is defined there; no member may reach itself through such
# calls. Usage: callcircles.sh LIBRARY SOURCE_FOLDER. The folder's subfolders count too (members
# are named by the file's name alone). Prints each member that does and fails.
set -eu
lib=$1
folder=$2
members=$(cd "$folder" && find . -name '*.cpp' | sed 's|.*/||; s/\.cpp$//' | tr '\n' ' ')
nm -C "$lib" | awk -v members="$members" '
BEGIN { n = split(members, list, " "); for (i = 1; i <= n; ++i) keep[list[i]] = 1 }
/\.o:$/ { cur = $0; sub(/\.cpp\.o:$/, "", cur); sub(/\.o:$/, "", cur); next }
cur == "" || !(cur in keep) { next }
NF >= 3 && $2 ~ /^[TDBRVW]$/ { sym = $0; sub(/^[^ ]+ [^ ]+ /, "", sym); owner[sym] = cur; next }
$1 == "U" { sym = $0; sub(/^ *U /, "", sym); uses[cur, ++count[cur]] = sym }
END {
    for (a in keep) for (k = 1; k <= count[a]; ++k) {
        b = owner[uses[a, k]]
        if (b != "" && b != a) reach[a, b] = 1
    }
    for (m in keep) for (a in keep) if ((a, m) in reach) for (b in keep) if ((m, b) in reach) reach[a, b] = 1
    bad = 0
    for (a in keep) if ((a, a) in reach) { print "call circle through " a; bad = 1 }
    exit bad
}'

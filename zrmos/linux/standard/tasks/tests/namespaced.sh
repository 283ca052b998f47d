#!/bin/sh
# Lists every definition of the library outside the namespace zmu::tasks and fails when there is
# one. The mangled names tell a name's namespace (thunks, tables and guards of a class included);
# instantiations of the standard library's templates are the compiler's, and the names the board
# program finds in the loaded module by name keep their C names (given after the library). The
# address sanitizer adds an `__odr_asan.` marker of its own in front of each global it guards: the
# name behind the marker is what is judged.
set -eu
lib=$1
shift
out=$(nm --defined-only "$lib" | awk -v cnames="$*" '
BEGIN { n = split(cnames, list, " "); for (i = 1; i <= n; ++i) c[list[i]] = 1 }
NF >= 3 && $2 ~ /^[TBDRW]$/ {
    name = $3
    sub(/^__odr_asan[.]/, "", name)
    if (name in c) next
    if (name ~ /^_Z(Th[n0-9]*_|Tv[n0-9_]*_|TV|TI|TS|GV|TH|TW)?N?[KVrLO]*(3zmu|St|9__gnu_cxx)/) next
    print $3
}' | c++filt)
[ -z "$out" ] && exit 0
echo "$out" | sed 's/^/outside the namespace: /'
exit 1

#!/bin/sh
# Compiler launcher for the GCC check: GCC's front end (where it rejects code that Clang takes, such
# as the coroutine transform) runs in full, but no code is generated, which took two thirds of the
# time. Precompiled headers are still written; every other file leaves an empty object behind so the
# build sees it done. Nothing built this way can be linked.
out=""
prev=""
for arg in "$@"; do
  if [ "$prev" = "-o" ]; then out=$arg; fi
  prev=$arg
done
case "$out" in
  *.gch|"") exec "$@" ;;
esac
"$@" -fsyntax-only || exit $?
: > "$out"

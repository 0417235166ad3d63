#!/usr/bin/env bash
# Compiles a unit that includes qarn.h and uses its version macros as C89 to C17 and as C++98
# to C++20, pedantic, with every warning an error.
# usage: check_header_languages.sh CC CXX INCLUDE_DIR
set -uo pipefail
cc=$1 cxx=$2 include=$3
unit='#include "qarn.h"
int main(void) {
    int number = QARN_VERSION_MAJOR * 10000 + QARN_VERSION_MINOR * 100 + QARN_VERSION_PATCH;
    return QARN_VERSION[0] == 0 ? number : 0;
}'
failed=0
for pair in c:c89 c:c99 c:c11 c:c17 c++:c++98 c++:c++11 c++:c++14 c++:c++17 c++:c++20; do
  language=${pair%%:*} standard=${pair#*:}
  compiler=$cc
  [ "$language" = c++ ] && compiler=$cxx
  if ! printf '%s\n' "$unit" | "$compiler" -x "$language" "-std=$standard" -pedantic -Wall -Wextra -Werror \
        -I "$include" -fsyntax-only -; then
    echo "FAIL qarn.h as $standard"
    failed=1
  fi
done
exit $failed

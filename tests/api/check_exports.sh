#!/usr/bin/env bash
# Compares the export table read from the built library with the expected names and
# ordinals, and checks that each second name is the same function as its first.
# usage: check_exports.sh linux|win32 LIBRARY EXPECTED OBJDUMP
set -euo pipefail
kind=$1 lib=$2 expected=$3 objdump=$4
want=$(mktemp) got=$(mktemp) addr=$(mktemp)
trap 'rm -f "$want" "$got" "$addr"' EXIT

if [ "$kind" = linux ]; then
  sort -k1,1 "$expected" | awk '{print $1}' > "$want"
  # Every defined dynamic symbol, whatever its kind: nothing but the QARN_ names may show.
  nm -D --defined-only "$lib" | awk '{print $3, $1}' | sort -k1,1 > "$addr"
  awk '{print $1}' "$addr" > "$got"
else
  sort -k1,1 "$expected" > "$want"
  # objdump -p lists the export address table (ordinal -> RVA) and the name table (name -> ordinal).
  "$objdump" -p "$lib" | awk '
    /Export Address Table/ { eat = 1; next }
    /\[Ordinal\/Name Pointer\] Table/ { eat = 0; names = 1; next }
    eat && /^\t\[/ { gsub(/[\[\]+]/, " "); rva[$3] = $4; next }
    names && /^\t\[/ { gsub(/[\[\]]/, " "); print $2, $1 + 1, rva[$1 + 1]; next }
    names && !/^\t\[/ { names = 0 }
  ' | sort -k1,1 > "$addr"
  awk '{print $1, $2}' "$addr" > "$got"
fi

if ! diff -u "$want" "$got"; then
  echo "export table of $lib differs from $expected (- expected, + built)"
  exit 1
fi

# name -> where it points (address on linux, RVA on win32)
where() { awk -v n="$1" '$1 == n { print $NF }' "$addr"; }
for pair in QARN_SetUIntVal:QARN_SetIntVal QARN_SetUIntValByName:QARN_SetIntValByName \
            QARN_SetStrGUIDVal:QARN_SetCharVal QARN_SetStrGUIDValByName:QARN_SetCharValByName; do
  a=${pair%%:*} b=${pair##*:}
  if [ -z "$(where "$a")" ] || [ "$(where "$a")" != "$(where "$b")" ]; then
    echo "$a is not the same function as $b"
    exit 1
  fi
done
echo "export table: $(wc -l < "$got") names as expected"

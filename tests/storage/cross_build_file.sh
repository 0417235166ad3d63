#!/usr/bin/env bash
# One database file format on both builds: the linux test program writes a database file and
# the win32 one reads it, then the other way round; then the same with a file its writer left
# open, which the reader repairs.
#   cross_build_file.sh LINUX_STORAGE_TESTS WIN32_STORAGE_TESTS_EXE WINE_RUN [WORK_DIR]
# The role runs as the CrossBuildFile test of each program, told the file and the role by
# QARN_CROSS_BUILD_FILE and QARN_CROSS_BUILD_ROLE. Exits nonzero when any run fails or skips.
set -u
if [ $# -lt 3 ]; then
  echo "usage: $0 LINUX_STORAGE_TESTS WIN32_STORAGE_TESTS_EXE WINE_RUN [WORK_DIR]" >&2
  exit 2
fi
linux=$1 win32=$2 wine_run=$3
work=${4:-$(mktemp -d "${TMPDIR:-/tmp}/qarn-cross.XXXXXX")}
mkdir -p "$work"
work=$(cd "$work" && pwd)
filter=--gtest_filter=CrossBuildFile.*

# The win32 program sees the same file through Wine's drive for the root directory.
windows_path() { printf 'Z:%s' "${1//\//\\}"; }

# run BUILD ROLE FILE
run() {
  local build=$1 role=$2 file=$3 out status
  if [ "$build" = linux ]; then
    out=$(QARN_CROSS_BUILD_FILE=$file QARN_CROSS_BUILD_ROLE=$role "$linux" "$filter" 2>&1)
  else
    out=$(QARN_CROSS_BUILD_FILE=$(windows_path "$file") QARN_CROSS_BUILD_ROLE=$role \
      "$wine_run" "$win32" "$filter" 2>&1)
  fi
  status=$?
  if [ $status -ne 0 ] || ! grep -q '\[  PASSED  \] 1 test' <<<"$out" || grep -q 'SKIPPED' <<<"$out"; then
    echo "$out"
    echo "cross-build file: $role by $build failed"
    return 1
  fi
  echo "cross-build file: $role by $build passed"
}

# A file closed, and one left open by its writer after a change past its last commit.
failed=0
for open in "" -open; do
  for writer in linux win32; do
    reader=$([ "$writer" = linux ] && echo win32 || echo linux)
    file="$work/written-by-$writer$open.db"
    rm -f "$file"
    if run "$writer" "write$open" "$file"; then
      run "$reader" "read$open" "$file" || failed=1
    else
      failed=1
    fi
  done
done
[ -z "${4:-}" ] && rm -rf "$work"
exit $failed

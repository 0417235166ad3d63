#!/usr/bin/env bash
# Installs the build into a fresh prefix, checks the files a host finds there, and builds and
# runs the hosts of host/: c_host.c with the flags pkg-config gives, cpp_host.cpp with the
# CMake package. Neither may need Expat's development files: pkg-config sees no other .pc
# than qarn's, and the CMake host may not find Expat.
# usage: check_install.sh BUILD WORK HOSTS VERSION LIBDIR PKG_CONFIG CMAKE GENERATOR CC CXX
set -euo pipefail
build=$1 work=$2 hosts=$3 version=$4 libdir=$5 pkg_config=$6 cmake=$7 generator=$8 cc=$9 cxx=${10}
prefix=$work/prefix
rm -rf "$work"
mkdir -p "$work"

"$cmake" --install "$build" --prefix "$prefix" > "$work/install.log"

fail() { echo "FAIL $*"; exit 1; }
major=${version%%.*}
for file in include/qarn.h "$libdir/libqarn.so.$version" "$libdir/pkgconfig/qarn.pc" \
            "$libdir/cmake/qarn/qarn-config.cmake" "$libdir/cmake/qarn/qarn-config-version.cmake"; do
  [ -f "$prefix/$file" ] || fail "$file is not installed"
done
[ "$(readlink "$prefix/$libdir/libqarn.so.$major")" = "libqarn.so.$version" ] || fail "libqarn.so.$major link"
[ "$(readlink "$prefix/$libdir/libqarn.so")" = "libqarn.so.$major" ] || fail "libqarn.so link"

# pkg-config: the package's version, then a C host with its flags, run against the prefix.
export PKG_CONFIG_LIBDIR=$prefix/$libdir/pkgconfig
unset PKG_CONFIG_PATH
[ "$("$pkg_config" --modversion qarn)" = "$version" ] || fail "pkg-config version is not $version"
# shellcheck disable=SC2046 # the flags are words
"$cc" -std=c99 -Wall -Wextra -pedantic -Werror "-DQARN_PACKAGE_VERSION=\"$version\"" \
  "$hosts/c_host.c" -o "$work/c_host" $("$pkg_config" --cflags --libs qarn)
LD_LIBRARY_PATH=$prefix/$libdir "$work/c_host"

# CMake: the package of that version, found through CMAKE_PREFIX_PATH only.
"$cmake" -S "$hosts" -B "$work/cpp_host" -G "$generator" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" -DQARN_PACKAGE_VERSION="$version" \
  -DCMAKE_DISABLE_FIND_PACKAGE_EXPAT=ON > "$work/cpp_host.configure.log" 2>&1 ||
  { cat "$work/cpp_host.configure.log"; fail "the C++ host's configure"; }
"$cmake" --build "$work/cpp_host" > "$work/cpp_host.build.log" 2>&1 ||
  { cat "$work/cpp_host.build.log"; fail "the C++ host's build"; }
"$work/cpp_host/cpp_host"

#!/usr/bin/env bash
# Installs a native build tree into a fresh prefix and builds the example
# against that prefix alone, once with find_package and once with pkg-config,
# then runs it and the installed vqqrencode and reads their pictures back.
#   check_install_tree.sh BUILD_DIR WORKDIR
# The installed libVqQREncode.so.1 has the run path $ORIGIN and loads by its
# path alone (load_by_path.c, with an empty LD_LIBRARY_PATH), taking the
# libVqImageRW.so.1 beside it.
# Host programs are built with $CC and $CXX (default cc and c++) and
# $VQ_HOST_FLAGS (default none), which a sanitizer build sets to its own.
# Needs cmake, ninja, cc, pkg-config, readelf and zbarimg; a missing one fails.
set -euo pipefail
[ $# -eq 2 ] || { echo "usage: $0 BUILD_DIR WORKDIR" >&2; exit 2; }
build=$(cd "$1" && pwd)
examples=$(cd "$(dirname "$0")" && pwd)
rm -rf "$2" && mkdir -p "$2"
work=$(cd "$2" && pwd)
prefix=$work/prefix
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

cmake --install "$build" --prefix "$prefix" >"$work/install.log"

libdir=$(dirname "$(find "$prefix" -name 'libVqQREncode.so.1' | head -n 1)")
[ -n "$libdir" ] && [ "$libdir" != . ] || { echo "FAIL: no libVqQREncode.so.1 under $prefix" >&2; exit 1; }
for f in include/VqQREncode.h include/VqImageRW.h include/VqImageRecord.h bin/vqqrencode; do
    [ -e "$prefix/$f" ] || fail "$f is not installed"
done
for lib in VqQREncode VqImageRW; do
    soname=$(readelf -d "$libdir/lib$lib.so" | sed -n 's/.*SONAME.*\[\(.*\)\]/\1/p')
    [ "$soname" = "lib$lib.so.1" ] || fail "lib$lib.so has SONAME '$soname'"
done

runpath=$(readelf -d "$libdir/libVqQREncode.so.1" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p')
# A sanitizer build adds the directory of its runtime.
case :$runpath: in *':$ORIGIN:'*) ;; *) fail "libVqQREncode.so.1 has the run path '$runpath', not \$ORIGIN" ;; esac

# read_back FILE TEXT: zbarimg reads TEXT from FILE.
read_back() {
    local got
    got=$(zbarimg --raw -q "$1" 2>/dev/null) || { fail "zbarimg cannot read $1"; return; }
    [ "$got" = "$2" ] || fail "$1 reads '$got', expected '$2'"
}

text='Linked against the installed tree'
cc=${CC:-cc}
host_flags=${VQ_HOST_FLAGS:-}
cmake -S "$examples" -B "$work/find_package" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
    -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="${CXX:-c++}" \
    -DCMAKE_C_FLAGS="$host_flags" -DCMAKE_EXE_LINKER_FLAGS="$host_flags" >"$work/configure.log"
cmake --build "$work/find_package" >"$work/build.log"
"$work/find_package/encode_bmp" "$text" "$work/find_package.bmp" >/dev/null
read_back "$work/find_package.bmp" "$text"

export PKG_CONFIG_PATH=$libdir/pkgconfig
[ "$(pkg-config --modversion vqqrencode)" = 1.0.0 ] || fail "pkg-config reports version $(pkg-config --modversion vqqrencode)"
# shellcheck disable=SC2046
"$cc" -std=c11 -Wall -Werror $host_flags -o "$work/encode_bmp_pc" "$examples/encode_bmp.c" $(pkg-config --cflags --libs vqqrencode)
LD_LIBRARY_PATH=$libdir "$work/encode_bmp_pc" "$text" "$work/pkg-config.bmp" >/dev/null
read_back "$work/pkg-config.bmp" "$text"

# shellcheck disable=SC2086
"$cc" -std=c11 -Wall -Wextra -Werror $host_flags -I"$prefix/include" -o "$work/load_by_path" "$examples/load_by_path.c" -ldl
loaded_from=$(LD_LIBRARY_PATH='' "$work/load_by_path" "$libdir/libVqQREncode.so.1") ||
    fail "libVqQREncode.so.1 does not load by its path alone"
[ "$loaded_from" = "$libdir/libVqImageRW.so.1" ] || fail "loaded by its path, it took ImageFree from '$loaded_from'"

"$prefix/bin/vqqrencode" -o "$work/tool.png" "$text"
read_back "$work/tool.png" "$text"

[ $failures -eq 0 ] || { echo "$failures failure(s)" >&2; exit 1; }
echo "install tree: headers, SONAME 1, run path \$ORIGIN, loading by path, find_package, pkg-config and the tool work"

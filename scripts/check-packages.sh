#!/usr/bin/env bash
# Checks the packages of scripts/make-packages.sh as a user gets them: on a
# fresh Debian 12 root that holds the packages alone (no build tree, no
# search path into one), the .deb files install with apt-get and their tool,
# manual page, completion and pkg-config file work; the Linux wheel installs
# into a new venv with pip and its picture reads back (zxing-cpp); the NuGet
# package installs from a local folder source with nuget and its example's
# picture, under Mono, reads back (zbar). Outside the root: lintian finds no
# error in the .deb files, and each wheel and the NuGet package hold the
# libraries of their platforms.
#   check-packages.sh PACKAGES_DIR [WORKDIR]     (WORKDIR default build/packages)
# The root is made once with debootstrap (minbase, from VQ_DEBIAN_MIRROR,
# default Debian's own) and the test programs the checks use, and kept as
# WORKDIR/root-base; each run copies it to WORKDIR/root, copies the packages
# in and runs the checks there, with /proc mounted in a mount namespace of its
# own (unshare). Needs root, debootstrap, unshare and lintian. Each check
# prints one "PASS: ..." or "FAIL: ..." line; the exit status is 0 only when
# all passed.
set -uo pipefail
[ $# -ge 1 ] || { echo "usage: $0 PACKAGES_DIR [WORKDIR]" >&2; exit 2; }
root_dir=$(cd "$(dirname "$0")/.." && pwd)
packages=$(cd "$1" && pwd) || exit 1
mkdir -p "${2:-$root_dir/build/packages}"
work=$(cd "${2:-$root_dir/build/packages}" && pwd)
mirror=${VQ_DEBIAN_MIRROR:-http://deb.debian.org/debian}
version=$(sed -n 's/^#define VQ_QR_ENCODE_VERSION_STRING "\(.*\)"/\1/p' "$root_dir/include/VqQREncode.h")
# What the checks run inside the root, besides the packages under test.
root_packages="python3-venv python3-zxing-cpp mono-runtime mono-mcs nuget zbar-tools man-db bash-completion
gcc libc6-dev pkg-config"
failures=0
pass() { echo "PASS: $*"; }
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
# check DESCRIPTION CMD...: one check, its output in WORKDIR/logs/LABEL.log.
check() {
    local what=$1 log
    shift
    log=$work/logs/$(tr -c 'a-z0-9\n' '-' <<<"${what,,}" | head -c 50).log
    if "$@" >"$log" 2>&1; then pass "$what"; else fail "$what (log: $log)"; sed 's/^/    /' "$log" | tail -n 30; fi
}
rm -rf "$work/logs" && mkdir -p "$work/logs"

[ "$(id -u)" -eq 0 ] || { fail "the packages are checked as root (debootstrap, chroot)"; exit 1; }
for tool in debootstrap unshare chroot lintian; do
    command -v $tool >/dev/null || { fail "$tool not found; run scripts/install-deps.sh packages"; exit 1; }
done
debs=("$packages"/*.deb)
wheel_linux=$(ls "$packages"/vqqrencode-"$version"-py3-none-linux_x86_64.whl 2>/dev/null)
nupkg=$packages/VqQREncode.$version.nupkg
[ ${#debs[@]} -eq 3 ] && [ -n "$wheel_linux" ] && [ -f "$nupkg" ] ||
    { fail "$packages holds the three .deb files, the Linux wheel and the NuGet package"; exit 1; }

# Outside the root: what the packages hold.
check "lintian finds no error in the .deb files" lintian --fail-on error "${debs[@]}"
# zip_holds ARCHIVE PYTHON_CHECK: runs the check with z, the archive's zipfile.ZipFile.
zip_holds() {
    python3 - "$1" <<PYTHON
import struct, sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
names = sorted(z.namelist())
def machine(name):
    data = z.read(name)
    return struct.unpack_from("<H", data, struct.unpack_from("<I", data, 0x3C)[0] + 4)[0]
I386, AMD64 = 0x14C, 0x8664
$2
PYTHON
}
wheel_libraries() {
    zip_holds "$packages/vqqrencode-$version-py3-none-$1.whl" "
libraries = [n for n in names if n.startswith('vqqrencode/') and not n.endswith('.py')]
assert libraries == sorted('vqqrencode/' + f for f in '$2'.split()), libraries
assert all($3 for name in libraries), [hex(machine(n)) for n in libraries]
print(libraries)"
}
check "the linux_x86_64 wheel holds the two shared libraries" wheel_libraries linux_x86_64 \
    "libVqImageRW.so.1 libVqQREncode.so.1" "z.read(name)[:4] == b'\x7fELF'"
check "the win32 wheel holds the two 32-bit DLLs" wheel_libraries win32 "VqImageRW.dll VqQREncode.dll" \
    "machine(name) == I386"
check "the win_amd64 wheel holds the two 64-bit DLLs" wheel_libraries win_amd64 "VqImageRW.dll VqQREncode.dll" \
    "machine(name) == AMD64"
check "the NuGet package holds the declarations and the libraries of win-x86, win-x64 and linux-x64" zip_holds "$nupkg" "
files = [n for n in names if n.startswith(('lib/', 'runtimes/'))]
expected = ['lib/net45/VqQREncode.Net.dll'] + ['runtimes/linux-x64/native/' + f for f in
            ('libVqImageRW.so', 'libVqImageRW.so.1', 'libVqQREncode.so')] + [
            'runtimes/%s/native/%s' % (rid, f) for rid in ('win-x64', 'win-x86') for f in ('VqImageRW.dll', 'VqQREncode.dll')]
assert files == expected, files
assert all(machine('runtimes/win-x86/native/' + f) == I386 for f in ('VqImageRW.dll', 'VqQREncode.dll'))
assert all(machine('runtimes/win-x64/native/' + f) == AMD64 for f in ('VqImageRW.dll', 'VqQREncode.dll'))
print(files)"

# The root: made once, copied fresh for every run.
base=$work/root-base
root=$work/root
make_base() {
    rm -rf "$base" &&
    debootstrap --variant=minbase bookworm "$base" "$mirror" &&
    chroot "$base" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin DEBIAN_FRONTEND=noninteractive \
        apt-get install -y -q --no-install-recommends $root_packages &&
    chroot "$base" apt-get clean &&
    echo $root_packages >"$base/.vq-root-packages"
}
if [ "$(cat "$base/.vq-root-packages" 2>/dev/null)" != "$(echo $root_packages)" ]; then
    check "a Debian 12 root is made with debootstrap from $mirror" make_base
    [ $failures -eq 0 ] || exit 1
fi
rm -rf --one-file-system "$root" && cp -a "$base" "$root" || { fail "copying $base"; exit 1; }
mkdir -p "$root/tmp/in"
cp "${debs[@]}" "$wheel_linux" "$nupkg" "$root_dir/examples/encode_bmp.c" "$root_dir/bindings/dotnet/EncodeBmp.cs" \
    "$root/tmp/in/"

cat >"$root/tmp/in/checks.sh" <<'INSIDE'
# The checks inside the root; VERSION in the environment.
set -uo pipefail
failures=0
pass() { echo "PASS: $*"; }
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
check() {
    local what=$1 log=/tmp/check.log
    shift
    if "$@" >$log 2>&1; then pass "$what"; else fail "$what"; sed 's/^/    /' $log | tail -n 30; fi
}
# reads_back PICTURE TEXT: zbar reads TEXT, byte for byte, from PICTURE.
reads_back() { [ "$(zbarimg --raw -q -Sbinary "$1")" = "$2" ]; }
export DEBIAN_FRONTEND=noninteractive LC_ALL=C.UTF-8
cd /tmp/in && mkdir -p /tmp/t
for variable in LD_LIBRARY_PATH PYTHONPATH VQQRENCODE_LIBRARY MONO_PATH; do
    [ -z "${!variable:-}" ] || fail "$variable is set in the root"
done

check "apt-get installs libvqqrencode1, libvqqrencode-dev and vqqrencode" \
    apt-get install -y -q --no-install-recommends ./libvqqrencode1_*.deb ./libvqqrencode-dev_*.deb ./vqqrencode_*.deb
check "the installed tool writes a PNG that zbar reads back" \
    bash -c 'vqqrencode -o /tmp/t/tool.png "from the .deb" && [ "$(zbarimg --raw -q -Sbinary /tmp/t/tool.png)" = "from the .deb" ]'
check "man vqqrencode shows the manual page" \
    bash -c '[ "$(man -w vqqrencode)" = /usr/share/man/man1/vqqrencode.1.gz ] && MANPAGER=cat man vqqrencode | grep -q -- --module-size'
check "bash completes vqqrencode --lev to --level" bash -c '
    . /usr/share/bash-completion/bash_completion
    _completion_loader vqqrencode
    complete -p vqqrencode
    COMP_WORDS=(vqqrencode --lev) COMP_CWORD=1
    _vqqrencode
    [ "${COMPREPLY[*]}" = --level ]'
check "a C host builds with pkg-config and its picture reads back" bash -c '
    [ "$(pkg-config --modversion vqqrencode)" = "$VERSION" ] &&
    cc encode_bmp.c $(pkg-config --cflags --libs vqqrencode) -o /tmp/t/app &&
    /tmp/t/app "C through pkg-config" /tmp/t/c.bmp && [ "$(zbarimg --raw -q -Sbinary /tmp/t/c.bmp)" = "C through pkg-config" ]'

# The wheel in a venv of its own: no system site packages, no index.
python_wheel() {
    python3 -m venv /tmp/t/venv && /tmp/t/venv/bin/pip install --no-index --disable-pip-version-check \
        ./vqqrencode-*-linux_x86_64.whl &&
    (cd /tmp/t && /tmp/t/venv/bin/python - <<'PYTHON') &&
import os, sys, vqqrencode
assert os.path.dirname(vqqrencode.load().path) == os.path.dirname(vqqrencode.__file__), vqqrencode.load().path
assert vqqrencode.__file__.startswith(sys.prefix + os.sep), vqqrencode.__file__
symbol = vqqrencode.encode("from the wheel", level="Q", margin_modules=4)
open("wheel.txt", "w").write("\n".join("".join("1" if dark else "0" for dark in row) for row in symbol.modules))
symbol.png("wheel.png")
PYTHON
    python3 - <<'PYTHON'
import numpy, zxingcpp
rows = [[0 if bit == "1" else 255 for bit in line] for line in open("/tmp/t/wheel.txt").read().split("\n")]
picture = numpy.kron(numpy.pad(numpy.array(rows, dtype=numpy.uint8), 4, constant_values=255),
                     numpy.ones((4, 4), dtype=numpy.uint8))
[result] = zxingcpp.read_barcodes(picture)
assert result.bytes == b"from the wheel", result.bytes
PYTHON
}
check "pip installs the wheel into a new venv and its symbol reads back (zxing-cpp)" python_wheel
check "the wheel's PNG reads back (zbar)" reads_back /tmp/t/wheel.png "from the wheel"

# The NuGet package from a local folder source, its example under Mono with
# the package's files beside it, as MSBuild would put them.
nuget_example() {
    local package=/tmp/t/nuget/VqQREncode.$VERSION app=/tmp/t/app-dotnet
    HOME=/tmp/t nuget install VqQREncode -Version "$VERSION" -Source /tmp/in -OutputDirectory /tmp/t/nuget \
        -NonInteractive &&
    mkdir -p $app && cp $package/lib/net45/VqQREncode.Net.dll $package/runtimes/linux-x64/native/* $app/ &&
    mcs -out:$app/EncodeBmp.exe -r:$app/VqQREncode.Net.dll EncodeBmp.cs &&
    mono $app/EncodeBmp.exe "from the NuGet package" /tmp/t/nuget.bmp &&
    reads_back /tmp/t/nuget.bmp "from the NuGet package"
}
check "nuget installs the package from a folder and its example's picture reads back (zbar)" nuget_example
exit $((failures > 0))
INSIDE

# The checks in the root, with /proc mounted there: in a mount namespace of
# its own where one can be made; where it cannot (a chroot whose / is not a
# mount point, a container without namespaces), mounted for the run and
# unmounted after it.
in_root() {
    local checks=("$root" /usr/bin/env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
                  HOME=/root VERSION="$version" /bin/bash /tmp/in/checks.sh)
    if unshare --mount --propagation private true 2>/dev/null; then
        unshare --mount --propagation private /bin/sh -c 'mount -t proc proc "$1/proc" && exec chroot "$@"' _ \
            "${checks[@]}"
        return
    fi
    echo "no mount namespace here: /proc mounted in the root for the run"
    mount -t proc proc "$root/proc" || return
    chroot "${checks[@]}"
    local status=$?
    umount "$root/proc"
    return $status
}
in_root >"$work/logs/root.log" 2>&1
status=$?
cat "$work/logs/root.log"
grep -q '^PASS: ' "$work/logs/root.log" ||
    fail "the checks run in the root (unshare, mount -t proc, chroot; log: $work/logs/root.log)"
[ $status -eq 0 ] && [ $failures -eq 0 ]

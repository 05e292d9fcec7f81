#!/usr/bin/env bash
# pip-installs the Python binding's source tree into a fresh virtual
# environment and runs its tests (the hostile-input ones included) against an
# installed native VqQREncode, then installs the wheel the installation holds
# into another and checks that it finds the library inside it by itself.
# Nothing is downloaded.
#   check_python_binding.sh PREFIX WORKDIR
# PREFIX: a native installation (cmake --install). Needs Debian's
# /usr/bin/python3 with python3-venv, python3-pip, python3-setuptools,
# python3-wheel, python3-pytest, python3-hypothesis, python3-zxing-cpp and
# python3-pil, and rsvg-convert; a missing one fails.
set -euo pipefail
[ $# -eq 2 ] || { echo "usage: $0 PREFIX WORKDIR" >&2; exit 2; }
prefix=$(cd "$1" && pwd)
source=$(cd "$(dirname "$0")" && pwd)
rm -rf "$2" && mkdir -p "$2"
work=$(cd "$2" && pwd)
# Debian's interpreter, whose modules the packages of scripts/install-deps.sh
# provide (a python3 earlier on the PATH may be another one).
python=/usr/bin/python3

[ -x "$python" ] || { echo "FAIL: $python not found (package python3)" >&2; exit 1; }
missing=$("$python" -c 'import importlib.util, sys
print(" ".join(m for m in sys.argv[1:] if importlib.util.find_spec(m) is None))' venv pip setuptools wheel pytest hypothesis zxingcpp PIL)
[ -z "$missing" ] || { echo "FAIL: $python lacks $missing; run scripts/install-deps.sh" >&2; exit 1; }
command -v rsvg-convert >/dev/null || { echo "FAIL: rsvg-convert not found (package librsvg2-bin)" >&2; exit 1; }
library=$(find "$prefix" -name libVqQREncode.so.1 | head -n 1)
[ -n "$library" ] || { echo "FAIL: no libVqQREncode.so.1 under $prefix" >&2; exit 1; }
wheels=("$prefix"/share/VqQREncode/python/vqqrencode-*-py3-none-linux_*.whl)
[ -f "${wheels[0]}" ] && [ ${#wheels[@]} -eq 1 ] ||
    { echo "FAIL: no one wheel in $prefix/share/VqQREncode/python" >&2; exit 1; }

# pip_install VENV WHAT: pip installs WHAT into a new VENV, which sees Debian's
# pip, setuptools, wheel and the test packages through the system site
# packages. From the index nothing: --no-index, --no-build-isolation.
pip_install() {
    "$python" -m venv --system-site-packages --without-pip "$1"
    "$1/bin/python" -m pip --isolated --disable-pip-version-check install --no-index --no-deps \
        --no-build-isolation "$2" >"$work/pip.log" 2>&1 ||
        { cat "$work/pip.log" >&2; echo "FAIL: pip install $2" >&2; exit 1; }
}
export PYTHONDONTWRITEBYTECODE=1
cd "$work"

# pip builds inside the directory it installs from: it gets a copy, so that
# the source tree is not written.
cp -r "$source" "$work/project"
pip_install "$work/source-venv" "$work/project"
LD_LIBRARY_PATH= VQQRENCODE_LIBRARY=$library "$work/source-venv/bin/python" -m pytest -q -p no:cacheprovider \
    "$source/tests"

pip_install "$work/wheel-venv" "${wheels[0]}"
env -u VQQRENCODE_LIBRARY LD_LIBRARY_PATH= "$work/wheel-venv/bin/python" - "$prefix/include/VqQREncode.h" \
    "$work/wheel-venv" <<'PYTHON'
import os, re, sys
import zxingcpp
import vqqrencode

header, venv = sys.argv[1:]
package = os.path.dirname(vqqrencode.__file__)
assert package.startswith(venv + os.sep), package
version = re.search(r'#define VQ_QR_ENCODE_VERSION_STRING "(.*)"', open(header).read()).group(1)
assert vqqrencode.__version__ == version, (vqqrencode.__version__, version)
found = vqqrencode.load()
assert os.path.dirname(found.path) == package, (found.path, package)
text = "the wheel's own library"
[result] = zxingcpp.read_barcodes(vqqrencode.encode(text).to_pil())
assert result.bytes == text.encode(), result.bytes
print("wheel: version %s, finds %s inside itself" % (version, found.path))
PYTHON

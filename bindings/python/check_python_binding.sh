#!/usr/bin/env bash
# pip-installs the Python binding into a fresh virtual environment and runs
# its tests against an installed native VqQREncode, then installs the copy of
# the binding the installation holds and checks that it finds that
# installation's library by itself. Nothing is downloaded.
#   check_python_binding.sh PREFIX WORKDIR
# PREFIX: a native installation (cmake --install). Needs Debian's
# /usr/bin/python3 with python3-venv, python3-pip, python3-setuptools,
# python3-wheel, python3-pytest, python3-zxing-cpp and python3-pil, and
# rsvg-convert; a missing one fails.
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
print(" ".join(m for m in sys.argv[1:] if importlib.util.find_spec(m) is None))' venv pip setuptools wheel pytest zxingcpp PIL)
[ -z "$missing" ] || { echo "FAIL: $python lacks $missing; run scripts/install-deps.sh" >&2; exit 1; }
command -v rsvg-convert >/dev/null || { echo "FAIL: rsvg-convert not found (package librsvg2-bin)" >&2; exit 1; }
library=$(find "$prefix" -name libVqQREncode.so.1 | head -n 1)
[ -n "$library" ] || { echo "FAIL: no libVqQREncode.so.1 under $prefix" >&2; exit 1; }
installed_copy=$prefix/share/VqQREncode/python
[ -f "$installed_copy/pyproject.toml" ] || { echo "FAIL: $installed_copy is not installed" >&2; exit 1; }

# Debian's pip, setuptools and wheel, seen through the system site packages.
"$python" -m venv --system-site-packages --without-pip "$work/venv"
venv_python=$work/venv/bin/python
# pip builds inside the directory it installs from: it gets a copy, so that
# neither the source tree nor the installation is written.
pip_install() {
    rm -rf "$work/project" && cp -r "$1" "$work/project"
    "$venv_python" -m pip --isolated --disable-pip-version-check install --no-index --no-deps \
        --no-build-isolation --force-reinstall "$work/project" >"$work/pip.log" 2>&1 ||
        { cat "$work/pip.log" >&2; echo "FAIL: pip install $1" >&2; exit 1; }
}
export PYTHONDONTWRITEBYTECODE=1
cd "$work"

pip_install "$source"
LD_LIBRARY_PATH= VQQRENCODE_LIBRARY=$library "$venv_python" -m pytest -q -p no:cacheprovider "$source/tests"

pip_install "$installed_copy"
LD_LIBRARY_PATH= "$venv_python" - "$library" "$prefix/include/VqQREncode.h" "$work/venv" <<'PYTHON'
import os, re, sys
import zxingcpp
import vqqrencode

library, header, venv = sys.argv[1:]
assert vqqrencode.__file__.startswith(venv + os.sep), vqqrencode.__file__
version = re.search(r'#define VQ_QR_ENCODE_VERSION_STRING "(.*)"', open(header).read()).group(1)
assert vqqrencode.__version__ == version, (vqqrencode.__version__, version)
found = vqqrencode.load()
assert os.path.samefile(found.path, library), (found.path, library)
text = "the installation's own library"
[result] = zxingcpp.read_barcodes(vqqrencode.encode(text, library=found).to_pil())
assert result.bytes == text.encode(), result.bytes
print("installed copy: version %s, finds %s by itself" % (version, found.path))
PYTHON

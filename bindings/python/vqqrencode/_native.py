"""The C interface of VqQREncode and VqImageRW through ctypes: the two records,
the six functions, and where the libraries are looked for."""

import ctypes
import os
import sys

# Result codes of VqQREncode.h.
RESULT_FAILED = 0
RESULT_OK = 1
RESULT_NO_MEMORY = 512
RESULT_DATA_TOO_LONG = 513
RESULT_BAD_POSITION = 514
RESULT_NO_TARGET_IMAGE = 515

# Error correction levels as the library numbers them (the format
# information's numbers, so not in the order of their strength).
EC_LEVELS = {"M": 0, "L": 1, "H": 2, "Q": 3}
VERSION_AUTO = 0
MASK_PATTERN_AUTO = 8

WINDOWS = sys.platform == "win32"
POINTER_BYTES = ctypes.sizeof(ctypes.c_void_p)
if WINDOWS:
    ENCODER_FILE = "VqQREncode.dll"
    IMAGE_FILE = "VqImageRW.dll"
else:
    ENCODER_FILE = "libVqQREncode.so.1"
    IMAGE_FILE = "libVqImageRW.so.1"


class QREncodeParams(ctypes.Structure):
    """An encode request. ctypes aligns each field naturally, as the C
    compilers do: 28 bytes on 32-bit hosts (dataLength at 4, version at 8),
    32 bytes on 64-bit hosts (dataLength at 8, version at 12)."""

    _fields_ = [
        ("data", ctypes.c_void_p),
        ("dataLength", ctypes.c_int32),
        ("version", ctypes.c_uint16),
        ("maskPattern", ctypes.c_uint16),
        ("ecLevel", ctypes.c_uint16),
        ("moduleSize", ctypes.c_uint16),
        ("appendCount", ctypes.c_uint16),
        ("appendIndex", ctypes.c_uint16),
        ("marginLeft", ctypes.c_uint16),
        ("marginRight", ctypes.c_uint16),
        ("marginTop", ctypes.c_uint16),
        ("marginBottom", ctypes.c_uint16),
    ]


class ImageRecord(ctypes.Structure):
    """A device-independent bitmap: 20 bytes on 32-bit hosts, 32 bytes (bits
    at 8, palette at 16, bitCount at 24, 4 bytes of padding) on 64-bit hosts."""

    _fields_ = [
        ("width", ctypes.c_uint32),
        ("height", ctypes.c_uint32),
        ("bits", ctypes.c_void_p),
        ("palette", ctypes.c_void_p),
        ("bitCount", ctypes.c_uint16),
        ("reserved", ctypes.c_uint16),
    ]


class LibraryNotFoundError(OSError):
    """No place named in the message holds a loadable VqQREncode."""


def _loader():
    # 32-bit Windows DLLs are stdcall: WinDLL. Everywhere else there is one
    # calling convention.
    if WINDOWS and POINTER_BYTES == 4:
        return ctypes.WinDLL
    return ctypes.CDLL


def candidates(path=None):
    """The places the encoder library is looked for, in order. A path given
    (or the environment variable VQQRENCODE_LIBRARY) is the only place: the
    library file itself or its directory. Otherwise: beside this package
    (where the wheel carries the library), on Windows the folder's x86\\bin or x64\\bin when the package is used in place from
    the folder's python\\ directory, and last the system's own search by
    file name."""
    if path is None:
        path = os.environ.get("VQQRENCODE_LIBRARY") or None
    if path is not None:
        path = os.fspath(path)
        return [os.path.join(path, ENCODER_FILE) if os.path.isdir(path) else path]
    here = os.path.dirname(os.path.abspath(__file__))
    places = [os.path.join(here, ENCODER_FILE)]
    if WINDOWS:
        arch = "x64" if POINTER_BYTES == 8 else "x86"
        places.append(os.path.join(here, os.pardir, os.pardir, arch, "bin", ENCODER_FILE))
    places.append(ENCODER_FILE)
    return places


class Library:
    """VqQREncode and the VqImageRW beside it, loaded and declared. path: see
    candidates()."""

    def __init__(self, path=None):
        load = _loader()
        tried = []
        for place in candidates(path):
            by_name = os.path.basename(place) == place
            if not by_name and not os.path.isfile(place):
                tried.append(place + " (no such file)")
                continue
            try:
                self.encoder = load(place)
            except OSError as error:
                tried.append("%s (%s)" % (place, error))
                continue
            self.path = place
            break
        else:
            raise LibraryNotFoundError(
                "VqQREncode not found: tried " + "; ".join(tried) + ". Point the binding at the library: set "
                "VQQRENCODE_LIBRARY to %s or its directory, or call vqqrencode.load(path); installing the "
                "wheel (vqqrencode-VERSION-py3-none-PLATFORM.whl) brings the library inside the package"
                % ENCODER_FILE)
        beside = os.path.join(os.path.dirname(self.path), IMAGE_FILE)
        self.image = load(beside if os.path.isfile(beside) else IMAGE_FILE)
        self._declare()

    def _declare(self):
        params = ctypes.POINTER(QREncodeParams)
        record = ctypes.POINTER(ImageRecord)
        for library, name, restype, argtypes in (
            (self.encoder, "VqQREncodeInit", None, [params]),
            (self.encoder, "VqQREncode", ctypes.c_int32, [params, record]),
            (self.encoder, "VqQREncodeToImage", ctypes.c_int32, [params, record, ctypes.c_int32, ctypes.c_int32]),
            (self.image, "ImageInit", ctypes.c_int32, [record]),
            (self.image, "ImageCreate", ctypes.c_int32, [record, ctypes.c_uint32, ctypes.c_uint32]),
            (self.image, "ImageFree", ctypes.c_int32, [record]),
        ):
            function = getattr(library, name)
            function.restype = restype
            function.argtypes = argtypes
            setattr(self, name, function)

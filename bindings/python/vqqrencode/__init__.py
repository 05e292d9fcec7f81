"""QR Code symbols from the VqQREncode library, through ctypes.

    import vqqrencode
    symbol = vqqrencode.encode("Hello", level="Q")
    symbol.png("hello.png")
    symbol.size, symbol.version, symbol.modules[0][0]   # 21, 1, True

encode() returns the picture the library drew: module_size pixels a module
side, and a white margin around it, given in pixels (margin=, as the C
request counts it) or in modules (margin_modules=, as the tool's --margin
counts it). Any result of the library other than success raises a
VqQREncodeError naming it. The library is found as load() says; pass
library=load(path) to use another one.

No argument can make a call read or write outside the storage it names:
every value is checked before the library sees it, and paint_into() draws
only into a Bitmap whose buffers hold the picture its fields describe.
"""

import ctypes
import functools
import os
import struct
import zlib

from . import _native
from ._native import Library, LibraryNotFoundError

__version__ = "1.0.0"
__all__ = [
    "Bitmap", "BadParameterError", "BadPositionError", "DataTooLongError", "Library",
    "LibraryNotFoundError", "NoMemoryError", "NoTargetImageError", "Symbol", "VqQREncodeError",
    "check_length", "encode", "load", "paint_into",
]

MAX_VERSION = 40
MAX_MASK_PATTERN = 7
MAX_MODULE_SIZE = 100
MAX_MARGIN = 0xFFFF        # uint16_t margins
MAX_DIMENSION = 0xFFFFFFFF  # uint32_t width and height
INT32_MIN, INT32_MAX = -(1 << 31), (1 << 31) - 1
_DEFAULT_MARGIN = 10        # pixels, VqQREncodeInit's default
_PALETTE_ENTRY_BYTES = 4    # blue, green, red, 0


class VqQREncodeError(Exception):
    """A result of the library other than success: .result is its number,
    .name its name in VqQREncode.h."""

    def __init__(self, result, name, meaning):
        super().__init__("%s (%d): %s" % (name, result, meaning))
        self.result = result
        self.name = name


class BadParameterError(VqQREncodeError, ValueError):
    """kResultFailed: an invalid request (no data), or the image library failed."""


class NoMemoryError(VqQREncodeError, MemoryError):
    """kResultNoMemory: the library's working storage was not available."""


class DataTooLongError(VqQREncodeError, ValueError):
    """kResultDataTooLong: the data does not fit the symbol."""


class BadPositionError(VqQREncodeError, ValueError):
    """kResultBadPosition: the picture does not fit the target at the position."""


class NoTargetImageError(VqQREncodeError, ValueError):
    """kResultNoTargetImage: the target holds no pixels."""


_ERRORS = {
    _native.RESULT_FAILED: (BadParameterError, "kResultFailed", "invalid request, or the image library failed"),
    _native.RESULT_NO_MEMORY: (NoMemoryError, "kResultNoMemory", "working storage was not available"),
    _native.RESULT_DATA_TOO_LONG: (DataTooLongError, "kResultDataTooLong", "the data does not fit the symbol"),
    _native.RESULT_BAD_POSITION: (BadPositionError, "kResultBadPosition",
                                  "the symbol does not fit the target at the position"),
    _native.RESULT_NO_TARGET_IMAGE: (NoTargetImageError, "kResultNoTargetImage",
                                     "the target image is missing or holds no pixels"),
}


def _check(result):
    if result == _native.RESULT_OK:
        return
    error, name, meaning = _ERRORS.get(result, (VqQREncodeError, "result %d" % result, "not a known result"))
    raise error(result, name, meaning)


def load(path=None):
    """Loads VqQREncode and the VqImageRW beside it. path: the library file or
    its directory, or None: the environment variable VQQRENCODE_LIBRARY, else
    beside this package (where the wheel carries it), on Windows
    the folder's x86\\bin or x64\\bin, and the system's search (32-bit Windows
    DLLs are loaded with WinDLL, stdcall)."""
    return Library(path)


@functools.lru_cache(maxsize=1)
def _default_library():
    return Library()


def _range(name, value, low, high):
    if not isinstance(value, int) or isinstance(value, bool) or not low <= value <= high:
        raise ValueError("%s must be an integer from %d to %d, not %r" % (name, low, high, value))
    return value


def check_length(length):
    """Raises DataTooLongError for a length of data that the request's
    dataLength, a signed 32-bit field, cannot hold: 2 ** 31 bytes and more
    (far past the 2953 bytes the largest symbol holds). Every call checks the
    length of its data with it before any copy or call of the library."""
    if length > INT32_MAX:
        raise DataTooLongError(_native.RESULT_DATA_TOO_LONG, "kResultDataTooLong",
                               "%d bytes of data; a request holds at most %d, a symbol at most 2953"
                               % (length, INT32_MAX))
    return length


def _data_bytes(data):
    """data as the bytes to encode: a str as UTF-8, or any object of the
    buffer protocol (bytes, bytearray, memoryview, array, mmap) as its bytes.
    Anything else (an int, whose bytes(n) would be n zero bytes) is a
    TypeError."""
    if isinstance(data, str):
        data = data.encode("utf-8")
    try:
        view = memoryview(data)
    except TypeError:
        raise TypeError("data must be str or a bytes-like object, not %s" % type(data).__name__) from None
    with view:
        check_length(view.nbytes)
        return view.tobytes()


def _margins(margin, margin_modules, module_size):
    """The four margins in pixels (left, right, top, bottom), from margin in
    pixels or margin_modules in modules (one number or four)."""
    if margin_modules is not None:
        if margin is not None:
            raise ValueError("give margin (pixels) or margin_modules (modules), not both")
        margin, unit, name = margin_modules, module_size, "margin_modules"
    else:
        margin, unit, name = (_DEFAULT_MARGIN if margin is None else margin), 1, "margin"
    if isinstance(margin, (tuple, list)) and len(margin) == 4:
        margins = tuple(margin)
    elif isinstance(margin, int) and not isinstance(margin, bool):
        margins = (margin,) * 4
    else:
        raise ValueError("%s must be one number or four (left, right, top, bottom), not %r" % (name, margin))
    return tuple(_range(name, m, 0, MAX_MARGIN // unit) * unit for m in margins)


def _request(library, data, level, version, mask, module_size, margin, margin_modules):
    """A QREncodeParams and the buffer it points into, which must outlive it."""
    data = _data_bytes(data)
    if not isinstance(level, str) or level.upper() not in _native.EC_LEVELS:
        raise ValueError("level must be one of L, M, Q, H, not %r" % (level,))
    module_size = _range("module_size", module_size, 1, MAX_MODULE_SIZE)
    margins = _margins(margin, margin_modules, module_size)
    params = _native.QREncodeParams()
    library.VqQREncodeInit(ctypes.byref(params))
    # One byte more than the data, so that even no data has an address: the
    # library, not this function, refuses a length of 0.
    buffer = ctypes.create_string_buffer(data, len(data) + 1)
    params.data = ctypes.cast(buffer, ctypes.c_void_p)
    params.dataLength = len(data)
    params.ecLevel = _native.EC_LEVELS[level.upper()]
    params.version = _native.VERSION_AUTO if version is None else _range("version", version, 1, MAX_VERSION)
    params.maskPattern = (_native.MASK_PATTERN_AUTO if mask is None
                          else _range("mask", mask, 0, MAX_MASK_PATTERN))
    params.moduleSize = module_size
    (params.marginLeft, params.marginRight, params.marginTop, params.marginBottom) = margins
    return params, buffer


def _library(library):
    if library is None:
        return _default_library()
    if not isinstance(library, Library):
        raise TypeError("library must be a vqqrencode.Library (from load()), not %s" % type(library).__name__)
    return library


def _write(path_or_file, data):
    """Writes data (bytes, or str for a text file object) to a path or a file
    object; a str goes to a path as UTF-8."""
    if hasattr(path_or_file, "write"):
        path_or_file.write(data)
        return
    with open(os.fspath(path_or_file), "wb") as file:
        file.write(data.encode("utf-8") if isinstance(data, str) else data)


def _row_bytes(bit_count, width):
    return ((bit_count * width + 31) // 32) * 4


class Symbol:
    """One encoded symbol and the picture the library drew of it.

    size: modules a side (4 * version + 17); version; level; modules: size
    rows, top first, of size booleans, True for a dark module; width and
    height: pixels of the picture; module_size; margins: (left, right, top,
    bottom) in pixels."""

    def __init__(self, level, module_size, margins, width, height, bits):
        self.level = level
        self.module_size = module_size
        self.margins = margins
        self.width = width
        self.height = height
        self._row_bytes = _row_bytes(1, width)
        # Rows as the library stores them: bottom-up, bit 7 leftmost, a set
        # bit white (palette entry 1), a clear bit black (entry 0).
        self._bits = bits
        left, right, top, _ = margins
        self.size = (width - left - right) // module_size
        self.version = (self.size - 17) // 4
        self.modules = tuple(
            tuple(not self._white(left + column * module_size, top + row * module_size)
                  for column in range(self.size))
            for row in range(self.size))

    def __repr__(self):
        return "<vqqrencode.Symbol version %d, level %s, %d x %d pixels>" % (
            self.version, self.level, self.width, self.height)

    def _white(self, x, y):
        byte = self._bits[(self.height - 1 - y) * self._row_bytes + x // 8]
        return bool(byte & (0x80 >> (x % 8)))

    def _rows_top_down(self):
        used = (self.width + 7) // 8
        for y in range(self.height):
            start = (self.height - 1 - y) * self._row_bytes
            yield self._bits[start:start + used]

    def png(self, path_or_file=None):
        """The picture as a 1-bit greyscale PNG (through zlib alone): written
        to a path or a binary file object, or returned as bytes without
        one."""
        def chunk(kind, body):
            return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
        # Bit depth 1, colour type 0 (greyscale), compression, filter and
        # interlace method 0 (deflate, the one filter method, none).
        header = struct.pack(">IIBBBBB", self.width, self.height, 1, 0, 0, 0, 0)
        # Each row after filter type 0 (none); greyscale 1 is white, as in the record.
        pixels = b"".join(b"\x00" + row for row in self._rows_top_down())
        data = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(pixels, 9))
                + chunk(b"IEND", b""))
        if path_or_file is None:
            return data
        _write(path_or_file, data)
        return None

    def svg(self, path_or_file=None):
        """The picture as SVG: width x height user units, one unit a pixel, a
        white background and one black path of the dark modules' runs.
        Written to a path (UTF-8) or a file object (text, or binary as
        UTF-8), or returned as text without one."""
        left, _, top, _ = self.margins
        unit = self.module_size
        runs = []
        for row, modules in enumerate(self.modules):
            column = 0
            while column < self.size:
                if not modules[column]:
                    column += 1
                    continue
                start = column
                while column < self.size and modules[column]:
                    column += 1
                runs.append("M%d %dh%dv%dh-%dz" % (left + start * unit, top + row * unit,
                                                   (column - start) * unit, unit, (column - start) * unit))
        text = ('<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" viewBox="0 0 %d %d" '
                'shape-rendering="crispEdges"><rect width="%d" height="%d" fill="#fff"/>'
                '<path fill="#000" d="%s"/></svg>\n'
                % (self.width, self.height, self.width, self.height, self.width, self.height, "".join(runs)))
        if path_or_file is None:
            return text
        if hasattr(path_or_file, "write") and not isinstance(getattr(path_or_file, "encoding", None), str):
            text = text.encode("utf-8")
        _write(path_or_file, text)
        return None

    def to_pil(self):
        """The picture as a Pillow image of mode "1" (needs Pillow)."""
        from PIL import Image
        # The raw decoder reads the record's bottom-up rows as they are:
        # stride row bytes, orientation -1.
        return Image.frombytes("1", (self.width, self.height), self._bits, "raw", "1", self._row_bytes, -1)


def encode(data, level="M", version=None, mask=None, module_size=4, margin=None, library=None,
           margin_modules=None):
    """Encodes data (str as UTF-8, or a bytes-like object) as one symbol.

    level: "L", "M", "Q" or "H"; version: 1..40, None for the smallest that
    holds the data; mask: 0..7, None for the lowest penalty; module_size:
    pixels a module side, 1..100; margin: white pixels on each side (default
    10), or four numbers (left, right, top, bottom); margin_modules instead:
    the same in modules, as the tool's --margin (margin_modules=4 is the
    standard's quiet zone). Raises TypeError for data of another type,
    ValueError for a value out of these ranges, DataTooLongError when the
    data does not fit (checked before any copy when its length cannot be
    a request's), and the other VqQREncodeErrors for the library's other
    results."""
    library = _library(library)
    # buffer: the bytes params points at, alive until this returns.
    params, buffer = _request(library, data, level, version, mask, module_size, margin, margin_modules)
    image = _native.ImageRecord()
    library.ImageInit(ctypes.byref(image))
    try:
        _check(library.VqQREncode(ctypes.byref(params), ctypes.byref(image)))
        bits = ctypes.string_at(image.bits, _row_bytes(1, image.width) * image.height)
        return Symbol(level.upper(), params.moduleSize,
                      (params.marginLeft, params.marginRight, params.marginTop, params.marginBottom),
                      image.width, image.height, bits)
    finally:
        library.ImageFree(ctypes.byref(image))


class Bitmap:
    """A picture this program owns, as the library's image record describes
    it: bits holds height rows, bottom row first, of
    ((bit_count * width + 31) // 32) * 4 bytes; at 1, 4 and 8 bits a pixel is
    a palette index, at 24 bits blue, green, red. palette: 2 ** bit_count
    (red, green, blue) entries, needed at 1, 4 and 8 bits. Every pixel starts
    as background: a palette index, or (red, green, blue) at 24 bits.
    paint_into() checks width, height, bit_count, bits and palette against
    each other on every call, so that changing them can only make it refuse
    the target."""

    DEPTHS = (1, 4, 8, 24)

    def __init__(self, width, height, bit_count=24, palette=None, background=None):
        if not isinstance(bit_count, int) or isinstance(bit_count, bool) or bit_count not in self.DEPTHS:
            raise ValueError("bit_count must be one of %s, not %r" % (self.DEPTHS, bit_count))
        self.width = _range("width", width, 1, MAX_DIMENSION)
        self.height = _range("height", height, 1, MAX_DIMENSION)
        self.bit_count = bit_count
        self.row_bytes = _row_bytes(bit_count, width)
        if bit_count == 24:
            if palette is not None:
                raise ValueError("a 24-bit bitmap has no palette")
            red, green, blue = (255, 255, 255) if background is None else background
            row = bytes((blue, green, red)) * width
            self.palette = None
        else:
            entries = 1 << bit_count
            if palette is None or len(palette) != entries:
                raise ValueError("a %d-bit bitmap needs a palette of %d entries" % (bit_count, entries))
            self.palette = bytearray(b"".join(bytes((blue, green, red, 0)) for red, green, blue in palette))
            index = _range("background", 0 if background is None else background, 0, entries - 1)
            # The index repeated across a byte: 0xFF for index 1 at 1 bit, 0x33 for index 3 at 4 bits.
            row = bytes((index * (0xFF // (entries - 1)),)) * self.row_bytes
        self.bits = bytearray((row + bytes(self.row_bytes))[:self.row_bytes] * height)

    def pixel(self, x, y):
        """The pixel at (x, y), counted from the top-left: a palette index, or
        (red, green, blue) at 24 bits."""
        start = (self.height - 1 - y) * self.row_bytes
        if self.bit_count == 24:
            blue, green, red = self.bits[start + 3 * x:start + 3 * x + 3]
            return (red, green, blue)
        per_byte = 8 // self.bit_count
        shift = (per_byte - 1 - x % per_byte) * self.bit_count
        return (self.bits[start + x // per_byte] >> shift) & ((1 << self.bit_count) - 1)

    def to_pil(self):
        """The picture as a Pillow image (mode RGB, or P with the palette)."""
        from PIL import Image
        size = (self.width, self.height)
        if self.bit_count == 24:
            return Image.frombytes("RGB", size, bytes(self.bits), "raw", "BGR", self.row_bytes, -1)
        raw_mode = "P" if self.bit_count == 8 else "P;%d" % self.bit_count
        image = Image.frombytes("P", size, bytes(self.bits), "raw", raw_mode, self.row_bytes, -1)
        image.putpalette(b"".join(bytes((self.palette[i + 2], self.palette[i + 1], self.palette[i]))
                                  for i in range(0, len(self.palette), 4)))
        return image


def _writable_bytes(name, buffer):
    """A ctypes array over the whole of a writable, contiguous buffer, and its
    size in bytes as the buffer itself reports it (not as len() or any other
    field says)."""
    try:
        view = memoryview(buffer)
    except TypeError:
        raise TypeError("%s must be a bytearray or another writable buffer, not %s"
                        % (name, type(buffer).__name__)) from None
    with view:
        if view.readonly or not view.c_contiguous:
            raise TypeError("%s must be a writable, contiguous buffer" % name)
        size = view.nbytes
    # from_buffer holds the buffer exported: it cannot be resized or freed
    # while the array lives.
    return (ctypes.c_char * size).from_buffer(buffer), size


def _target_record(target):
    """The ImageRecord of a Bitmap, after checking each of its fields against
    the buffers that back them; the arrays over those buffers must outlive
    the record. Each field is read once, so that what is checked is what the
    library gets."""
    if not isinstance(target, Bitmap):
        raise TypeError("target must be a vqqrencode.Bitmap, not %s" % type(target).__name__)
    width, height, bit_count = target.width, target.height, target.bit_count
    bits, palette = target.bits, target.palette
    width = _range("target width", width, 1, MAX_DIMENSION)
    height = _range("target height", height, 1, MAX_DIMENSION)
    if isinstance(bit_count, bool) or bit_count not in Bitmap.DEPTHS:
        raise ValueError("target bit_count must be one of %s, not %r" % (Bitmap.DEPTHS, bit_count))
    bits, bits_size = _writable_bytes("target bits", bits)
    needed = _row_bytes(bit_count, width) * height
    if bits_size < needed:
        raise ValueError("target bits hold %d bytes; %d x %d pixels of %d bits need %d"
                         % (bits_size, width, height, bit_count, needed))
    palette_address = None
    if bit_count <= 8:
        if palette is None:
            raise ValueError("a %d-bit target needs a palette" % bit_count)
        palette, palette_size = _writable_bytes("target palette", palette)
        if palette_size < _PALETTE_ENTRY_BYTES << bit_count:
            raise ValueError("a %d-bit target's palette needs %d bytes, not %d"
                             % (bit_count, _PALETTE_ENTRY_BYTES << bit_count, palette_size))
        palette_address = ctypes.addressof(palette)
    else:
        # At 24 bits the library reads no palette; it is given none.
        palette = None
    record = _native.ImageRecord(width, height, ctypes.addressof(bits), palette_address, bit_count, 0)
    return record, (bits, palette)


def paint_into(target, data, x=0, y=0, level="M", version=None, mask=None, module_size=4, margin=None,
               library=None, margin_modules=None):
    """Paints the picture encode() would return, margins included, into the
    Bitmap target with its top-left pixel at (x, y) (VqQREncodeToImage).
    Dark and light pixels take the palette entries VqQREncode.h names for
    them (the first darkest entry for dark ones), black and white at 24 bits.
    The target's fields are checked against its buffers first: a target that
    is no Bitmap, or whose width, height and bit_count need more bytes than
    bits holds (or whose palette is short), raises TypeError or ValueError.
    Raises BadPositionError when the picture does not fit there, and what
    encode() raises; the target is written only on success."""
    library = _library(library)
    x = _range("x", x, INT32_MIN, INT32_MAX)
    y = _range("y", y, INT32_MIN, INT32_MAX)
    # buffer and storage: what the records point at, alive until this returns.
    record, storage = _target_record(target)
    params, buffer = _request(library, data, level, version, mask, module_size, margin, margin_modules)
    _check(library.VqQREncodeToImage(ctypes.byref(params), ctypes.byref(record), x, y))
    del storage

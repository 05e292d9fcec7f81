"""Tests of the Python binding against a built VqQREncode: every picture is
read back with zxing-cpp (Debian's python3-zxing-cpp) and its bytes compared.
VQQRENCODE_LIBRARY names the library under test."""

import ctypes
import io
import mmap
import os
import subprocess

import pytest
import zxingcpp
from PIL import Image, ImageChops

import vqqrencode
from vqqrencode import _native

LIBRARY = os.environ["VQQRENCODE_LIBRARY"]

# data, encode() arguments
CASES = [
    ("Hello, world", {}),
    ("Grüße 世界", {"level": "H"}),
    (bytes(range(256)), {"level": "L"}),
    ("0123456789" * 20, {"level": "Q", "version": 10, "mask": 3}),
    ("one pixel a module", {"module_size": 1, "margin": 4}),
    ("four margins", {"level": "h", "module_size": 2, "margin": (4, 12, 8, 16)}),
]
IDS = ["defaults", "utf8-h", "all-bytes-l", "v10-q-mask3", "module-1", "four-margins"]

# The records as VqQREncode.h and VqImageRecord.h lay them out: size, offsets.
LAYOUTS = {
    4: {
        _native.QREncodeParams: (28, [0, 4, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26]),
        _native.ImageRecord: (20, [0, 4, 8, 12, 16, 18]),
    },
    8: {
        _native.QREncodeParams: (32, [0, 8, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30]),
        _native.ImageRecord: (32, [0, 4, 8, 16, 24, 26]),
    },
}

# The format information's first five bits, XORed with their mask 10101, are
# the level (as the library numbers it) and the mask pattern.
FORMAT_MASK_HIGH_BITS = 0b10101
EC_LEVEL_NUMBERS = {"M": 0, "L": 1, "H": 2, "Q": 3}


def as_bytes(data):
    return data.encode("utf-8") if isinstance(data, str) else data


def read(image):
    results = zxingcpp.read_barcodes(image, formats=zxingcpp.BarcodeFormat.QRCode)
    assert len(results) == 1, "%d symbols read" % len(results)
    return results[0].bytes


def read_png(data):
    return read(Image.open(io.BytesIO(data)))


@pytest.mark.parametrize("data,options", CASES, ids=IDS)
def test_png_to_a_path_and_to_a_file_reads_back(data, options, tmp_path):
    symbol = vqqrencode.encode(data, **options)
    path = tmp_path / "symbol.png"
    symbol.png(path)
    stream = io.BytesIO()
    symbol.png(stream)
    assert path.read_bytes() == stream.getvalue() == symbol.png()
    with Image.open(path) as image:
        assert image.size == (symbol.width, symbol.height)
        assert read(image) == as_bytes(data)


@pytest.mark.parametrize("data,options", CASES, ids=IDS)
def test_pil_image_and_svg_are_the_png_picture(data, options, tmp_path):
    symbol = vqqrencode.encode(data, **options)
    stream = io.BytesIO()
    symbol.png(stream)
    png = Image.open(stream).convert("L")
    pil = symbol.to_pil()
    assert read(pil) == as_bytes(data)
    assert ImageChops.difference(pil.convert("L"), png).getbbox() is None
    symbol.svg(tmp_path / "symbol.svg")
    assert (tmp_path / "symbol.svg").read_text() == symbol.svg()
    subprocess.run(["rsvg-convert", "-o", str(tmp_path / "svg.png"), str(tmp_path / "symbol.svg")], check=True)
    with Image.open(tmp_path / "svg.png") as rendered:
        rendered = rendered.convert("L")
        assert read(rendered) == as_bytes(data)
        assert ImageChops.difference(rendered, png).getbbox() is None


@pytest.mark.parametrize("data,options", CASES, ids=IDS)
def test_symbol_size_version_level_mask_and_modules(data, options):
    symbol = vqqrencode.encode(data, **options)
    assert symbol.size == 4 * symbol.version + 17
    assert symbol.version == options.get("version", symbol.version)
    left, right, top, bottom = symbol.margins
    assert (symbol.width, symbol.height) == (left + symbol.size * symbol.module_size + right,
                                             top + symbol.size * symbol.module_size + bottom)
    format_bits = int("".join("1" if dark else "0" for dark in symbol.modules[8][:5]), 2) ^ FORMAT_MASK_HIGH_BITS
    assert format_bits >> 3 == EC_LEVEL_NUMBERS[options.get("level", "M").upper()]
    if "mask" in options:
        assert format_bits & 7 == options["mask"]
    # The modules alone, drawn with a quiet zone of 4, are the symbol.
    quiet, scale = 4, 3
    side = symbol.size + 2 * quiet
    picture = Image.new("L", (side, side), 255)
    for row, modules in enumerate(symbol.modules):
        for column, dark in enumerate(modules):
            if dark:
                picture.putpixel((quiet + column, quiet + row), 0)
    assert read(picture.resize((side * scale, side * scale), Image.NEAREST)) == as_bytes(data)


def test_automatic_version_is_the_smallest_that_holds_the_data():
    assert vqqrencode.encode("Hello").version == 1
    assert vqqrencode.encode("0" * 42, level="L").version == 2
    assert vqqrencode.encode(bytes(1273), level="H").version == 40


@pytest.mark.parametrize("data,options,error,result", [
    ("", {}, vqqrencode.BadParameterError, 0),
    ("x" * 7090, {}, vqqrencode.DataTooLongError, 513),
    ("A" * 100, {"version": 1}, vqqrencode.DataTooLongError, 513),
    (bytes(1274), {"level": "H"}, vqqrencode.DataTooLongError, 513),
], ids=["no-data", "over-7089", "fixed-version-1", "version-40-h-plus-1"])
def test_refusals_raise_the_result_by_name(data, options, error, result):
    with pytest.raises(error) as raised:
        vqqrencode.encode(data, **options)
    assert raised.value.result == result
    assert raised.value.name in str(raised.value)


@pytest.mark.parametrize("data", [5, 0, True, 2.5, None, ["a"], object()])
def test_data_neither_text_nor_bytes_is_a_type_error(data):
    with pytest.raises(TypeError):
        vqqrencode.encode(data)


@pytest.mark.parametrize("data", [bytearray(b"bytes-like"), memoryview(b"bytes-like"), mmap.mmap(-1, 10)])
def test_bytes_like_data_is_encoded_as_its_bytes(data):
    assert read(vqqrencode.encode(data).to_pil()) == bytes(data)


def test_a_length_a_request_cannot_hold_is_data_too_long():
    assert vqqrencode.check_length(2 ** 31 - 1) == 2 ** 31 - 1
    for length in (2 ** 31, 2 ** 31 + 5, 2 ** 32 + 5):
        with pytest.raises(vqqrencode.DataTooLongError) as raised:
            vqqrencode.check_length(length)
        assert raised.value.result == 513 and str(length) in str(raised.value)


# A sparse file mapped whole: its bytes are never read, as the length is
# refused before any copy (2 ** 32 + 5 once wrapped to 5 bytes of a 32-bit field).
@pytest.mark.parametrize("length", [2 ** 31 + 5, 2 ** 32 + 5])
def test_data_past_two_gib_is_refused_before_it_is_read(length, tmp_path):
    with open(tmp_path / "sparse", "w+b") as file:
        file.truncate(length)
        with mmap.mmap(file.fileno(), 0, access=mmap.ACCESS_READ) as mapped:
            for target in (None, vqqrencode.Bitmap(100, 100, 8, GREYS_256)):
                with pytest.raises(vqqrencode.DataTooLongError) as raised:
                    if target is None:
                        vqqrencode.encode(memoryview(mapped))
                    else:
                        vqqrencode.paint_into(target, mapped)
                assert str(length) in str(raised.value)


def test_margin_in_modules_is_module_size_pixels_each():
    symbol = vqqrencode.encode("quiet zone", module_size=3, margin_modules=4)
    assert symbol.margins == (12,) * 4
    assert symbol.png() == vqqrencode.encode("quiet zone", module_size=3, margin=12).png()
    assert vqqrencode.encode("sides", margin_modules=(1, 2, 3, 4), module_size=2).margins == (2, 4, 6, 8)
    with pytest.raises(ValueError):
        vqqrencode.encode("both", margin=4, margin_modules=4)
    with pytest.raises(ValueError):
        vqqrencode.encode("too wide", module_size=100, margin_modules=656)


@pytest.mark.parametrize("options", [
    {"level": "X"}, {"level": 1}, {"version": 0}, {"version": 41}, {"mask": 8}, {"mask": -1},
    {"module_size": 0}, {"module_size": 101}, {"margin": -1}, {"margin": 65536}, {"margin": (1, 2, 3)},
])
def test_values_out_of_range_raise_value_error_before_the_call(options):
    with pytest.raises(ValueError) as raised:
        vqqrencode.encode("data", **options)
    assert not isinstance(raised.value, vqqrencode.VqQREncodeError)


GREYS_16 = [(17 * i, 17 * i, 17 * i) for i in range(16)]
GREYS_256 = [(i, i, i) for i in range(256)]


# bit_count, palette, background, the pixel values painted dark and light
@pytest.mark.parametrize("bit_count,palette,background,dark,light", [
    (1, [(255, 255, 255), (0, 0, 0)], 0, 1, 0),
    (4, GREYS_16, 7, 0, 15),
    (8, GREYS_256, 128, 0, 255),
    (24, None, (0, 128, 255), (0, 0, 0), (255, 255, 255)),
], ids=["1-bit", "4-bit", "8-bit", "24-bit"])
def test_paint_into_draws_the_encode_picture_at_the_position(bit_count, palette, background, dark, light):
    text, x, y = "painted into a bitmap", 7, 5
    target = vqqrencode.Bitmap(260, 200, bit_count, palette, background)
    vqqrencode.paint_into(target, text, x, y, module_size=3, margin=12)
    assert read(target.to_pil()) == text.encode()
    picture = vqqrencode.encode(text, module_size=3, margin=12).to_pil()
    for py in range(picture.height):
        for px in range(picture.width):
            assert target.pixel(x + px, y + py) == (light if picture.getpixel((px, py)) else dark)
    for outside in [(0, 0), (x - 1, y), (x, y - 1), (x + picture.width, y), (x, y + picture.height), (259, 199)]:
        assert target.pixel(*outside) == background, outside


@pytest.mark.parametrize("x,y", [(-1, 0), (0, -1), (200, 0), (0, 150)])
def test_paint_into_outside_the_target_raises_and_leaves_it(x, y):
    target = vqqrencode.Bitmap(250, 200, 8, GREYS_256, 9)
    before = bytes(target.bits)
    with pytest.raises(vqqrencode.BadPositionError) as raised:
        vqqrencode.paint_into(target, "does not fit", x, y)
    assert raised.value.result == 514
    assert bytes(target.bits) == before


def test_records_are_laid_out_as_the_headers_say():
    for record, (size, offsets) in LAYOUTS[ctypes.sizeof(ctypes.c_void_p)].items():
        assert ctypes.sizeof(record) == size, record.__name__
        assert [getattr(record, name).offset for name, _ in record._fields_] == offsets, record.__name__


@pytest.mark.parametrize("given", ["file", "directory"])
def test_library_loads_from_a_path_given(given):
    path = LIBRARY if given == "file" else os.path.dirname(LIBRARY)
    library = vqqrencode.load(path)
    assert os.path.samefile(library.path, LIBRARY)
    assert read(vqqrencode.encode("given library", library=library).to_pil()) == b"given library"


def test_a_path_without_the_library_raises_naming_it_and_the_way_to_give_one(tmp_path):
    with pytest.raises(vqqrencode.LibraryNotFoundError) as raised:
        vqqrencode.load(tmp_path)
    assert str(tmp_path) in str(raised.value)
    assert "VQQRENCODE_LIBRARY" in str(raised.value) and "load(" in str(raised.value)


# Each field changed after the Bitmap was made, and a look-alike: refused
# before the library is called, the target untouched.
def _bitmap_changed(**fields):
    target = vqqrencode.Bitmap(120, 120, 8, GREYS_256, 3)
    for name, value in fields.items():
        setattr(target, name, value)
    return target


class LookAlike:
    def __init__(self):
        self.width, self.height, self.bit_count, self.row_bytes = 120, 120, 24, 360
        self.bits, self.palette = bytearray(360 * 120), None


@pytest.mark.parametrize("target,error", [
    (_bitmap_changed(height=121), ValueError),
    (_bitmap_changed(width=100000), ValueError),
    (_bitmap_changed(bit_count=24), ValueError),
    (_bitmap_changed(bit_count=32), ValueError),
    (_bitmap_changed(bits=bytearray(10)), ValueError),
    (_bitmap_changed(bits=b"\0" * 14400), TypeError),
    (_bitmap_changed(bits=None), TypeError),
    (_bitmap_changed(palette=bytearray(8)), ValueError),
    (_bitmap_changed(palette=None), ValueError),
    (_bitmap_changed(height=-1), ValueError),
    (LookAlike(), TypeError),
], ids=["height+1", "width", "depth-24", "depth-32", "bits-short", "bits-read-only", "bits-none",
        "palette-short", "palette-none", "height-negative", "look-alike"])
def test_paint_into_refuses_a_target_its_buffers_do_not_back(target, error):
    before = bytes(target.bits) if isinstance(target.bits, (bytes, bytearray)) else None
    with pytest.raises(error):
        vqqrencode.paint_into(target, "refused", module_size=1, margin=0)
    if before is not None:
        assert bytes(target.bits) == before

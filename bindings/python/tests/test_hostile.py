"""Hostile input for the binding, the way the C interface is fuzzed: Debian's
python3-hypothesis draws arbitrary values and objects for encode(),
paint_into() and Bitmap (including Bitmaps whose fields are changed after
they were made, and look-alike objects), and each case runs in an
interpreter of its own (hostile_child.py), since a crash would end this
one. A case fails when its interpreter dies of a signal, or when
paint_into() drew into a target its buffers do not back; an exception is
the binding refusing, which is fine."""

import array
import os
import pickle
import signal
import subprocess
import sys

from hypothesis import HealthCheck, given, settings, strategies as st

from hostile_child import BitmapSpec

HERE = os.path.dirname(os.path.abspath(__file__))
CHILD = "import sys; sys.path.insert(0, sys.argv[1]); import hostile_child; sys.exit(hostile_child.main())"
CASE_SECONDS = 60
CASES = settings(max_examples=int(os.environ.get("VQ_HOSTILE_EXAMPLES", "60")), deadline=None,
                 database=None, suppress_health_check=[HealthCheck.too_slow])


def run(name, *args, **kwargs):
    case = pickle.dumps((name, args, kwargs))
    child = subprocess.run([sys.executable, "-c", CHILD, HERE], input=case, capture_output=True,
                           timeout=CASE_SECONDS)
    if child.returncode < 0:
        raise AssertionError("%s%r %r killed the interpreter with %s\n%s" % (
            name, args, kwargs, signal.Signals(-child.returncode).name, child.stderr.decode(errors="replace")))
    assert child.returncode == 0, "%s%r %r: status %d\n%s%s" % (
        name, args, kwargs, child.returncode, child.stdout.decode(errors="replace"),
        child.stderr.decode(errors="replace"))


BOUNDARIES = [0, 1, -1, 2 ** 15, 2 ** 16 - 1, 2 ** 16, 2 ** 31 - 1, 2 ** 31, -2 ** 31, 2 ** 32 - 1, 2 ** 32,
              2 ** 32 + 5, 2 ** 63, -2 ** 63 - 1]
integers = st.one_of(st.sampled_from(BOUNDARIES), st.integers(-300, 300), st.integers())
scalars = st.one_of(integers, st.none(), st.booleans(), st.floats(), st.text(max_size=8),
                    st.binary(max_size=8))
anything = st.recursive(scalars, lambda inner: st.one_of(st.lists(inner, max_size=5),
                                                         st.tuples(inner, inner, inner, inner)),
                        max_leaves=8)
data = st.one_of(st.text(max_size=200), st.binary(max_size=3000), st.builds(bytearray, st.binary(max_size=50)),
                 anything)
options = st.fixed_dictionaries({}, optional={
    "level": st.one_of(st.sampled_from(["L", "M", "Q", "H", "l", "X", ""]), anything),
    "version": st.one_of(st.none(), st.integers(-2, 42), anything),
    "mask": st.one_of(st.none(), st.integers(-2, 9), anything),
    "module_size": st.one_of(st.integers(-1, 102), anything),
    "margin": st.one_of(st.integers(-1, 70000), st.tuples(integers, integers, integers, integers), anything),
    "margin_modules": st.one_of(st.none(), st.integers(-1, 700), anything),
})
buffers = st.one_of(st.builds(bytearray, st.integers(0, 70000)), st.binary(max_size=64),
                    st.builds(lambda n: array.array("H", bytes(2 * n)), st.integers(0, 30000)),
                    st.builds(lambda n: array.array("B", bytes(n)), st.integers(0, 70000)), anything)
field_values = {
    "width": st.one_of(st.integers(-2, 400), integers, anything),
    "height": st.one_of(st.integers(-2, 400), integers, anything),
    "bit_count": st.one_of(st.sampled_from([0, 1, 2, 4, 8, 16, 24, 32, 1.0, True, "8"]), anything),
    "bits": buffers,
    "palette": st.one_of(st.none(), buffers),
    "row_bytes": integers,
}
changes = st.fixed_dictionaries({}, optional=field_values)
bitmaps = st.builds(BitmapSpec, st.integers(1, 300), st.integers(1, 300), st.sampled_from([1, 4, 8, 24]),
                    changes, st.booleans())


@CASES
@given(data, options)
def test_encode_of_anything_never_crashes(data, options):
    run("encode", data, **options)


@CASES
@given(st.one_of(bitmaps, anything), st.text(max_size=60), integers, integers, options)
def test_paint_into_anything_never_crashes_nor_draws_outside(target, text, x, y, options):
    run("paint_into", target, text, x, y, **options)


@CASES
@given(st.one_of(st.integers(-2, 2000), integers, anything), st.one_of(st.integers(-2, 2000), integers, anything),
       st.one_of(st.sampled_from([1, 4, 8, 24]), anything), anything, anything)
def test_bitmap_of_anything_never_crashes(width, height, bit_count, palette, background):
    run("Bitmap", width, height, bit_count, palette, background)

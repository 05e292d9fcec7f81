"""One hostile call of the binding, in an interpreter of its own, so that a
crash ends this process and not the test run:
    python hostile_child.py < PICKLED_CASE
The case is (function name, arguments, keyword arguments); a Bitmap
argument arrives as BitmapSpec and is made here, then has its fields
changed. Exit status 0: the call returned or raised an exception (its type
goes to standard output); 3: paint_into succeeded on a target whose fields
its buffers do not back, which is heap corruption whether or not it
crashes. A signal (a crash) shows as the negative status the parent sees.
The address space is limited, so that a huge Bitmap is a MemoryError and
never takes the machine's memory."""

import pickle
import resource
import sys

ADDRESS_SPACE_LIMIT = 3 << 30
UNCHANGED = "unchanged"


class BitmapSpec:
    """A Bitmap to make (width, height, bit_count) and the fields to set on it
    afterwards, or a look-alike object with the same fields."""

    def __init__(self, width, height, bit_count, changes, look_alike=False):
        self.width, self.height, self.bit_count = width, height, bit_count
        self.changes, self.look_alike = changes, look_alike

    def __repr__(self):
        return "BitmapSpec(%r, %r, %r, %r, look_alike=%r)" % (
            self.width, self.height, self.bit_count, self.changes, self.look_alike)


class LookAlike:
    pass


def palette_of(bit_count):
    if bit_count == 24:
        return None
    entries = 1 << bit_count
    return [(255 * i // (entries - 1),) * 3 for i in range(entries)]


def make(spec, vqqrencode):
    bitmap = vqqrencode.Bitmap(spec.width, spec.height, spec.bit_count, palette_of(spec.bit_count))
    if spec.look_alike:
        look_alike = LookAlike()
        look_alike.__dict__.update(bitmap.__dict__)
        bitmap = look_alike
    for name, value in spec.changes.items():
        setattr(bitmap, name, value)
    return bitmap


def backed(target, vqqrencode):
    """Whether target's fields describe a picture its buffers hold."""
    try:
        size = memoryview(target.bits).nbytes
        needed = ((target.bit_count * target.width + 31) // 32) * 4 * target.height
        palette_ok = target.bit_count > 8 or memoryview(target.palette).nbytes >= 4 << target.bit_count
    except Exception:
        return False
    return (isinstance(target, vqqrencode.Bitmap) and target.bit_count in vqqrencode.Bitmap.DEPTHS
            and target.width >= 1 and target.height >= 1 and size >= needed and palette_ok)


def main():
    resource.setrlimit(resource.RLIMIT_AS, (ADDRESS_SPACE_LIMIT, ADDRESS_SPACE_LIMIT))
    import vqqrencode
    name, args, kwargs = pickle.load(sys.stdin.buffer)
    try:
        args = [make(a, vqqrencode) if isinstance(a, BitmapSpec) else a for a in args]
        getattr(vqqrencode, name)(*args, **kwargs)
    except Exception as error:
        print(type(error).__name__)
        return 0
    print("returned")
    if name == "paint_into" and not backed(args[0], vqqrencode):
        print("paint_into drew into a target its buffers do not back")
        return 3
    return 0


if __name__ == "__main__":
    sys.exit(main())

// Checks of VqQREncode.cs that the example's run does not make: the records'
// layouts against the headers for the running width, the wrapper's refusals
// and its ownership of the picture. Exits 1 listing every failure.
using System;
using System.Runtime.InteropServices;
using VqQREncode;

public static class BindingTest
{
    private static int failures;

    private static void Check(bool ok, string what)
    {
        if (!ok)
        {
            Console.Error.WriteLine("FAIL: " + what);
            failures++;
        }
    }

    // Size and field offsets of a record, as VqQREncode.h and VqImageRecord.h give them.
    private static void CheckLayout(Type record, int size, int[] offsets)
    {
        Check(Marshal.SizeOf(record) == size, record.Name + " takes " + Marshal.SizeOf(record) + " bytes, not " + size);
        var fields = record.GetFields();
        Check(fields.Length == offsets.Length, record.Name + " has " + fields.Length + " fields");
        for (int i = 0; i < fields.Length && i < offsets.Length; i++)
        {
            int offset = (int)Marshal.OffsetOf(record, fields[i].Name);
            Check(offset == offsets[i], record.Name + "." + fields[i].Name + " at " + offset + ", not " + offsets[i]);
        }
    }

    private static void CheckRefusal(Func<QRPicture> encode, ResultCode expected, string what)
    {
        try
        {
            encode().Dispose();
            Check(false, what + ": no exception");
        }
        catch (VqQREncodeException e)
        {
            Check(e.Result == expected, what + ": " + e.Result + ", not " + expected);
        }
    }

    private static void CheckOutOfRange(Func<QRPicture> encode, string parameter)
    {
        try
        {
            encode().Dispose();
            Check(false, parameter + " out of range: no exception");
        }
        catch (ArgumentOutOfRangeException e)
        {
            Check(e.ParamName == parameter, parameter + " out of range names " + e.ParamName);
        }
    }

    // The largest picture Encode accepts, version 40 at module size 100 with margins of 65535:
    // 177 * 100 + 2 * 65535 = 148770 pixels a side, rows of 18600 bytes, 2767122000 bytes in
    // all. The offsets and sizes are checked as numbers, without the picture's memory.
    private const uint LargestSide = 148770;
    private const long LargestRowBytes = 18600;

    private static void CheckLargePictures()
    {
        Check(QRPicture.RowBytes(LargestSide) == LargestRowBytes, "row bytes " + QRPicture.RowBytes(LargestSide));
        long topLeft = QRPicture.ByteOffset(LargestSide, LargestSide, 0, 0);
        Check(topLeft == (LargestSide - 1) * LargestRowBytes, "the top-left pixel's byte at " + topLeft);
        Check(QRPicture.ByteOffset(LargestSide, LargestSide, 148769, 148769) == 18596, "the bottom-right pixel's byte");
        Check(QRPicture.BmpFileBytes(LargestSide, LargestSide) == 62 + LargestSide * LargestRowBytes, "BMP size");
        Check(QRPicture.RowBytes(uint.MaxValue) == 536870912, "row bytes of the widest record");
        Throws<NotSupportedException>(() => QRPicture.BmpFileBytes(200000, 200000), "a BMP past 4 GiB");

        // A picture record of the largest size over a few real bytes: its sizes are read, its
        // pixels never.
        var few = new byte[16];
        GCHandle pinned = GCHandle.Alloc(few, GCHandleType.Pinned);
        QRPicture large = QREncoder.Encode("record");
        ImageRecord own = large.Record;
        try
        {
            large.Record.Width = LargestSide;
            large.Record.Height = LargestSide;
            large.Record.Bits = pinned.AddrOfPinnedObject();
            Check(large.PixelBytes == LargestSide * LargestRowBytes, "pixel bytes " + large.PixelBytes);
            Throws<NotSupportedException>(() => large.ToBmp(), "ToBmp of 2.77 GB");
            Throws<ArgumentOutOfRangeException>(() => large.IsDark(0, (int)LargestSide), "IsDark below the picture");
        }
        finally
        {
            large.Record = own;
            large.Dispose();
            pinned.Free();
        }
    }

    // Arbitrary arguments, the boundaries among them: each call returns a picture or throws
    // one of the wrapper's exceptions; none may take the runtime down. Margins stay small
    // (or out of range) so that no picture is large.
    private static readonly int[] Boundaries = { 0, 1, -1, 8, 9, 40, 41, 100, 101, 65535, 65536, int.MaxValue, int.MinValue };

    private static int Arbitrary(Random random, int low, int high)
    {
        return random.Next(4) == 0 ? Boundaries[random.Next(Boundaries.Length)] : random.Next(low, high + 1);
    }

    private static void CheckArbitraryArguments()
    {
        var random = new Random(20270103);
        for (int i = 0; i < 300; i++)
        {
            var data = new byte[random.Next(3) == 0 ? random.Next(3000) : random.Next(40)];
            random.NextBytes(data);
            int version = Arbitrary(random, -2, 42), mask = Arbitrary(random, -2, 10);
            int moduleSize = Arbitrary(random, -2, 6), margin = Arbitrary(random, -2, 40);
            if (margin >= 300 && margin <= ushort.MaxValue)
                margin %= 300;   // in range, but a picture of gigabytes
            var level = (EcLevel)Arbitrary(random, -1, 5);
            try
            {
                using (QRPicture picture = QREncoder.Encode(data, level, version, mask, moduleSize, margin))
                {
                    for (int probe = 0; probe < 8; probe++)
                    {
                        int x = Arbitrary(random, -2, picture.Width + 1), y = Arbitrary(random, -2, picture.Height + 1);
                        bool inside = x >= 0 && x < picture.Width && y >= 0 && y < picture.Height;
                        try
                        {
                            picture.IsDark(x, y);
                            Check(inside, "IsDark(" + x + ", " + y + ") outside the picture gave no exception");
                        }
                        catch (ArgumentOutOfRangeException)
                        {
                            Check(!inside, "IsDark(" + x + ", " + y + ") inside the picture threw");
                        }
                    }
                    Check(picture.ToBmp().Length == 62 + picture.PixelBytes, "BMP of a " + picture.Width + " pixel picture");
                }
            }
            catch (ArgumentOutOfRangeException)
            {
            }
            catch (VqQREncodeException)
            {
            }
        }
    }

    private static void Throws<T>(Action action, string what) where T : Exception
    {
        try
        {
            action();
            Check(false, what + ": no " + typeof(T).Name);
        }
        catch (T)
        {
        }
        catch (Exception e)
        {
            Check(false, what + ": " + e.GetType().Name + ", not " + typeof(T).Name);
        }
    }

    public static int Main()
    {
        if (IntPtr.Size == 8)
        {
            CheckLayout(typeof(QREncodeParams), 32, new[] { 0, 8, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30 });
            CheckLayout(typeof(ImageRecord), 32, new[] { 0, 4, 8, 16, 24, 26 });
        }
        else
        {
            CheckLayout(typeof(QREncodeParams), 28, new[] { 0, 4, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26 });
            CheckLayout(typeof(ImageRecord), 20, new[] { 0, 4, 8, 12, 16, 18 });
        }

        // Version 5 is 37 modules a side: 37 * 3 + 2 * 7 = 125 pixels.
        using (QRPicture picture = QREncoder.Encode("size", EcLevel.H, version: 5, moduleSize: 3, margin: 7))
        {
            Check(picture.Width == 125 && picture.Height == 125, "version 5 picture is " + picture.Width + " x " + picture.Height);
            Check(picture.Stride == 16, "stride " + picture.Stride);
            Check(!picture.IsDark(6, 6) && picture.IsDark(7, 7) && picture.IsDark(117, 7) && !picture.IsDark(118, 7),
                  "the finder patterns' corners are not where the margins put them");
            Check(picture.ToBmp().Length == 62 + 16 * 125, "BMP of " + picture.ToBmp().Length + " bytes");
        }

        CheckLargePictures();
        CheckArbitraryArguments();

        CheckRefusal(() => QREncoder.Encode(new byte[0]), ResultCode.Failed, "no data");
        CheckRefusal(() => QREncoder.Encode(new string('x', 7090)), ResultCode.DataTooLong, "7090 bytes");
        CheckRefusal(() => QREncoder.Encode(new string('A', 100), version: 1), ResultCode.DataTooLong, "100 letters in version 1");
        CheckOutOfRange(() => QREncoder.Encode("x", version: 41), "version");
        CheckOutOfRange(() => QREncoder.Encode("x", mask: 9), "mask");
        CheckOutOfRange(() => QREncoder.Encode("x", moduleSize: 0), "moduleSize");
        CheckOutOfRange(() => QREncoder.Encode("x", margin: 65536), "margin");

        QRPicture disposed = QREncoder.Encode("disposed");
        disposed.Dispose();
        disposed.Dispose();
        bool refused = false;
        try
        {
            GC.KeepAlive(disposed.Width);
        }
        catch (ObjectDisposedException)
        {
            refused = true;
        }
        Check(refused, "a disposed picture still gives its width");

        if (failures == 0)
            Console.WriteLine("layouts of " + (IntPtr.Size * 8) + "-bit records, refusals and disposal as expected");
        return failures == 0 ? 0 : 1;
    }
}

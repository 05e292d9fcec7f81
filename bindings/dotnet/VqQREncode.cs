// VqQREncode for .NET: the DllImport declarations of VqQREncode and VqImageRW,
// and a small safe wrapper around them (QREncoder.Encode, QRPicture).
//
// One file serves 32- and 64-bit hosts. Every function is stdcall on 32-bit
// Windows, which CallingConvention.StdCall says; 64-bit Windows and Linux have
// one calling convention and ignore it. The records are LayoutKind.Sequential
// with IntPtr for the pointers, which aligns each field naturally as the C
// compilers do: QREncodeParams takes 28 bytes on x86 and 32 on x64,
// ImageRecord 20 and 32, as VqQREncode.h and VqImageRecord.h lay them out.
//
// The libraries are named without a file suffix: Windows loads VqQREncode.dll
// and VqImageRW.dll from beside the program (a 32-bit process from x86\bin, a
// 64-bit one from x64\bin); Mono on Linux maps the names to
// libVqQREncode.so.1 and libVqImageRW.so.1 through a dllmap in the program's
// .config file.
using System;
using System.IO;
using System.Runtime.InteropServices;
using System.Text;

namespace VqQREncode
{
    /// <summary>Results of VqQREncode and VqQREncodeToImage.</summary>
    public enum ResultCode
    {
        Failed = 0,
        Ok = 1,
        NoMemory = 512,
        DataTooLong = 513,
        BadPosition = 514,
        NoTargetImage = 515
    }

    /// <summary>Error correction levels, numbered as the library numbers them.</summary>
    public enum EcLevel : ushort
    {
        M = 0,
        L = 1,
        H = 2,
        Q = 3
    }

    /// <summary>An encode request (QREncodeParams): 28 bytes on x86, 32 on x64.</summary>
    [StructLayout(LayoutKind.Sequential)]
    public struct QREncodeParams
    {
        public IntPtr Data;
        public int DataLength;
        public ushort Version;
        public ushort MaskPattern;
        public ushort EcLevel;
        public ushort ModuleSize;
        public ushort AppendCount;
        public ushort AppendIndex;
        public ushort MarginLeft;
        public ushort MarginRight;
        public ushort MarginTop;
        public ushort MarginBottom;
    }

    /// <summary>A device-independent bitmap (ImageRecord): 20 bytes on x86, 32 on x64.
    /// Rows bottom-up of ((BitCount * Width + 31) / 32) * 4 bytes.</summary>
    [StructLayout(LayoutKind.Sequential)]
    public struct ImageRecord
    {
        public uint Width;
        public uint Height;
        public IntPtr Bits;
        public IntPtr Palette;
        public ushort BitCount;
        public ushort Reserved;
    }

    /// <summary>The six exported functions, as VqQREncode.h and VqImageRW.h declare them.
    /// A picture VqQREncode returns belongs to VqImageRW: release it with ImageFree.</summary>
    public static class NativeMethods
    {
        public const string EncoderLibrary = "VqQREncode";
        public const string ImageLibrary = "VqImageRW";

        [DllImport(EncoderLibrary, CallingConvention = CallingConvention.StdCall, ExactSpelling = true)]
        public static extern void VqQREncodeInit(ref QREncodeParams parameters);

        [DllImport(EncoderLibrary, CallingConvention = CallingConvention.StdCall, ExactSpelling = true)]
        public static extern int VqQREncode(ref QREncodeParams parameters, ref ImageRecord image);

        [DllImport(EncoderLibrary, CallingConvention = CallingConvention.StdCall, ExactSpelling = true)]
        public static extern int VqQREncodeToImage(ref QREncodeParams parameters, ref ImageRecord target, int x, int y);

        [DllImport(ImageLibrary, CallingConvention = CallingConvention.StdCall, ExactSpelling = true)]
        public static extern int ImageInit(ref ImageRecord record);

        [DllImport(ImageLibrary, CallingConvention = CallingConvention.StdCall, ExactSpelling = true)]
        public static extern int ImageCreate(ref ImageRecord record, uint pixelBytes, uint paletteBytes);

        [DllImport(ImageLibrary, CallingConvention = CallingConvention.StdCall, ExactSpelling = true)]
        public static extern int ImageFree(ref ImageRecord record);
    }

    /// <summary>A result of the library other than Ok.</summary>
    public class VqQREncodeException : Exception
    {
        public VqQREncodeException(ResultCode result)
            : base(Describe(result))
        {
            Result = result;
        }

        public ResultCode Result { get; private set; }

        private static string Describe(ResultCode result)
        {
            switch (result)
            {
                case ResultCode.Failed: return "kResultFailed (0): invalid request, or the image library failed";
                case ResultCode.NoMemory: return "kResultNoMemory (512): working storage was not available";
                case ResultCode.DataTooLong: return "kResultDataTooLong (513): the data does not fit the symbol";
                case ResultCode.BadPosition: return "kResultBadPosition (514): the symbol does not fit the target";
                case ResultCode.NoTargetImage: return "kResultNoTargetImage (515): the target holds no pixels";
                default: return "result " + (int)result;
            }
        }
    }

    /// <summary>A picture VqQREncode drew: 1 bit a pixel, dark modules black. Its storage
    /// belongs to VqImageRW until Dispose (or the finalizer) releases it there.</summary>
    public sealed class QRPicture : IDisposable
    {
        private const int FileHeaderBytes = 14;
        private const int InfoHeaderBytes = 40;
        private const int PaletteEntries = 2;
        private const int BmpHeaderBytes = FileHeaderBytes + InfoHeaderBytes + PaletteEntries * 4;
        private const int PixelsPerMetre = 2835; // 72 dots an inch
        // The largest byte array the runtimes make (without gcAllowVeryLargeObjects).
        private const long MaxArrayBytes = 0x7FFFFFC7;
        private const int CopyBytes = 1 << 20;   // SaveBmp copies about this much at a time
        internal ImageRecord Record;

        internal QRPicture()
        {
            NativeMethods.ImageInit(ref Record);
        }

        ~QRPicture()
        {
            NativeMethods.ImageFree(ref Record);
        }

        public int Width { get { return (int)Live().Width; } }

        public int Height { get { return (int)Live().Height; } }

        /// <summary>Bytes a row: ((Width + 31) / 32) * 4.</summary>
        public int Stride { get { return (int)RowBytes(Live().Width); } }

        /// <summary>Bytes of all the rows: Stride * Height, in 64 bits (module size 100 with
        /// margins of 65535 pixels makes 148770 x 148770 pixels, 2.77 GB).</summary>
        public long PixelBytes { get { return RowBytes(Live().Width) * Live().Height; } }

        /// <summary>Whether the pixel at (x, y), counted from the top-left, is dark.</summary>
        public bool IsDark(int x, int y)
        {
            ImageRecord record = Live();
            if (x < 0 || x >= record.Width || y < 0 || y >= record.Height)
                throw new ArgumentOutOfRangeException(x < 0 || x >= record.Width ? "x" : "y");
            byte b = Marshal.ReadByte(At(record.Bits, ByteOffset(record.Width, record.Height, x, y)));
            return (b & (0x80 >> (x % 8))) == 0;
        }

        /// <summary>The picture as a BMP file: its two palette entries and its rows as they are.
        /// Throws NotSupportedException for a picture whose file would not fit one array
        /// (SaveBmp writes it all the same).</summary>
        public byte[] ToBmp()
        {
            ImageRecord record = Live();
            long fileBytes = BmpFileBytes(record.Width, record.Height);
            if (fileBytes > MaxArrayBytes)
                throw new NotSupportedException("a BMP of " + fileBytes + " bytes does not fit one array (at most " +
                                                MaxArrayBytes + " bytes); use SaveBmp");
            var file = new byte[fileBytes];
            using (var stream = new MemoryStream(file))
                WriteBmp(record, stream);
            return file;
        }

        /// <summary>Writes the picture as a BMP file, a row at a time. Throws
        /// NotSupportedException for a picture whose file would pass the format's 4 GiB.</summary>
        public void SaveBmp(string path)
        {
            ImageRecord record = Live();
            BmpFileBytes(record.Width, record.Height);
            using (var stream = new FileStream(path, FileMode.Create, FileAccess.Write))
                WriteBmp(record, stream);
        }

        /// <summary>Bytes a row of a 1-bit picture width pixels wide, in 64 bits.</summary>
        internal static long RowBytes(uint width)
        {
            return ((long)width + 31) / 32 * 4;
        }

        /// <summary>The offset of the byte that holds pixel (x, y), counted from the top-left, in
        /// the bottom-up rows of a 1-bit picture: (height - 1 - y) * row bytes + x / 8, in 64 bits.</summary>
        internal static long ByteOffset(uint width, uint height, int x, int y)
        {
            return ((long)height - 1 - y) * RowBytes(width) + x / 8;
        }

        /// <summary>Bytes of the BMP file of a 1-bit picture; NotSupportedException past the
        /// 32-bit sizes of the format.</summary>
        internal static long BmpFileBytes(uint width, uint height)
        {
            long bytes = BmpHeaderBytes + RowBytes(width) * height;
            if (bytes > uint.MaxValue || width > int.MaxValue || height > int.MaxValue)
                throw new NotSupportedException("a " + width + " x " + height + " picture makes a BMP of " + bytes +
                                                " bytes; the format holds at most " + uint.MaxValue);
            return bytes;
        }

        private static IntPtr At(IntPtr start, long offset)
        {
            return new IntPtr(start.ToInt64() + offset);
        }

        private static void WriteBmp(ImageRecord record, Stream stream)
        {
            long pixelBytes = RowBytes(record.Width) * record.Height;
            var writer = new BinaryWriter(stream);
            writer.Write((byte)'B');
            writer.Write((byte)'M');
            writer.Write((uint)(BmpHeaderBytes + pixelBytes));
            writer.Write(0);
            writer.Write(BmpHeaderBytes);
            writer.Write(InfoHeaderBytes);
            writer.Write((int)record.Width);
            writer.Write((int)record.Height);   // positive: rows bottom-up, as the record holds them
            writer.Write((ushort)1);  // planes
            writer.Write((ushort)1);  // bits a pixel
            writer.Write(0);          // no compression
            writer.Write((uint)pixelBytes);
            writer.Write(PixelsPerMetre);
            writer.Write(PixelsPerMetre);
            writer.Write(PaletteEntries);
            writer.Write(PaletteEntries);
            var palette = new byte[PaletteEntries * 4];
            Marshal.Copy(record.Palette, palette, 0, palette.Length);
            writer.Write(palette);
            long rowBytes = Math.Max(1, RowBytes(record.Width));
            var rows = new byte[Math.Max(1, CopyBytes / rowBytes) * rowBytes];
            for (long done = 0; done < pixelBytes; done += rows.Length)
            {
                int count = (int)Math.Min(rows.Length, pixelBytes - done);
                Marshal.Copy(At(record.Bits, done), rows, 0, count);
                writer.Write(rows, 0, count);
            }
            writer.Flush();
        }

        public void Dispose()
        {
            NativeMethods.ImageFree(ref Record);
            GC.SuppressFinalize(this);
        }

        private ImageRecord Live()
        {
            if (Record.Bits == IntPtr.Zero)
                throw new ObjectDisposedException("QRPicture");
            return Record;
        }
    }

    public static class QREncoder
    {
        public const int VersionAuto = 0;
        public const int MaskPatternAuto = 8;
        public const int MaxVersion = 40;
        public const int MaxModuleSize = 100;

        /// <summary>Encodes text as UTF-8; see Encode(byte[], ...).</summary>
        public static QRPicture Encode(string text, EcLevel level = EcLevel.M, int version = VersionAuto,
                                       int mask = MaskPatternAuto, int moduleSize = 4, int margin = 10)
        {
            return Encode(Encoding.UTF8.GetBytes(text), level, version, mask, moduleSize, margin);
        }

        /// <summary>Encodes data as one symbol: version 1..40 or VersionAuto, mask 0..7 or
        /// MaskPatternAuto, moduleSize pixels a module side (1..100), margin white pixels on
        /// each side. Throws VqQREncodeException for a result other than Ok.</summary>
        public static QRPicture Encode(byte[] data, EcLevel level = EcLevel.M, int version = VersionAuto,
                                       int mask = MaskPatternAuto, int moduleSize = 4, int margin = 10)
        {
            if (data == null)
                throw new ArgumentNullException("data");
            if (version < VersionAuto || version > MaxVersion)
                throw new ArgumentOutOfRangeException("version");
            if (mask < 0 || mask > MaskPatternAuto)
                throw new ArgumentOutOfRangeException("mask");
            if (moduleSize < 1 || moduleSize > MaxModuleSize)
                throw new ArgumentOutOfRangeException("moduleSize");
            if (margin < 0 || margin > ushort.MaxValue)
                throw new ArgumentOutOfRangeException("margin");
            var parameters = new QREncodeParams();
            NativeMethods.VqQREncodeInit(ref parameters);
            GCHandle pinned = GCHandle.Alloc(data, GCHandleType.Pinned);
            try
            {
                parameters.Data = pinned.AddrOfPinnedObject();
                parameters.DataLength = data.Length;
                parameters.EcLevel = (ushort)level;
                parameters.Version = (ushort)version;
                parameters.MaskPattern = (ushort)mask;
                parameters.ModuleSize = (ushort)moduleSize;
                parameters.MarginLeft = parameters.MarginRight = (ushort)margin;
                parameters.MarginTop = parameters.MarginBottom = (ushort)margin;
                var picture = new QRPicture();
                var result = (ResultCode)NativeMethods.VqQREncode(ref parameters, ref picture.Record);
                if (result != ResultCode.Ok)
                {
                    picture.Dispose();
                    throw new VqQREncodeException(result);
                }
                return picture;
            }
            finally
            {
                pinned.Free();
            }
        }
    }
}

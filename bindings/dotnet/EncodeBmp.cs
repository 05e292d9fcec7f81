// EncodeBmp: encodes a text as a QR Code symbol and writes it as a 1-bit BMP.
//   EncodeBmp TEXT FILE.bmp
// Built with VqQREncode.cs: csc EncodeBmp.cs VqQREncode.cs (or Mono's mcs).
using System;
using VqQREncode;

public static class EncodeBmp
{
    public static int Main(string[] args)
    {
        if (args.Length != 2)
        {
            Console.Error.WriteLine("usage: EncodeBmp TEXT FILE.bmp");
            return 2;
        }
        try
        {
            using (QRPicture picture = QREncoder.Encode(args[0], EcLevel.M, margin: 16))
            {
                picture.SaveBmp(args[1]);
                Console.WriteLine("{0}: {1} x {2} pixels", args[1], picture.Width, picture.Height);
            }
            return 0;
        }
        catch (VqQREncodeException e)
        {
            Console.Error.WriteLine("EncodeBmp: " + e.Message);
            return 1;
        }
    }
}

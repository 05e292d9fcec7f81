#!/usr/bin/env bash
# Makes the NuGet package VqQREncode.VERSION.nupkg: the C# declarations
# compiled by Mono's mcs into lib/net45/VqQREncode.Net.dll (any .NET
# Framework, Mono, and .NET through its compatibility with net45), and the
# native libraries of each runtime the package serves:
#   runtimes/win-x86/native/    VqQREncode.dll, VqImageRW.dll (32-bit, stdcall)
#   runtimes/win-x64/native/    VqQREncode.dll, VqImageRW.dll
#   runtimes/linux-x64/native/  libVqQREncode.so, libVqImageRW.so, and
#                               libVqImageRW.so.1, the name libVqQREncode.so needs
# The Linux files carry the names the runtimes look for when the declarations
# say DllImport("VqQREncode"): Mono and .NET both try libVqQREncode.so in the
# program's directory, so no dllmap and no LD_LIBRARY_PATH is needed once the
# files are beside the program (MSBuild copies them there; without it, copy
# them). libVqQREncode.so finds libVqImageRW.so.1 beside itself ($ORIGIN).
#   make_nupkg.sh OUTDIR LINUX_LIBDIR WIN_X86_BIN WIN_X64_BIN
# LINUX_LIBDIR: the lib/ of an installed native shared build; WIN_*_BIN: the
# folders of the two Windows DLLs of each width (a Windows build's release/,
# or the Windows folder's x86/bin and x64/bin). Packed by Debian's nuget
# (Mono), offline. Prints the package's path.
set -euo pipefail
[ $# -eq 4 ] || { echo "usage: $0 OUTDIR LINUX_LIBDIR WIN_X86_BIN WIN_X64_BIN" >&2; exit 2; }
source=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$source/../.." && pwd)
for tool in mcs mono nuget; do
    command -v $tool >/dev/null || { echo "make_nupkg.sh: $tool not found (packages mono-mcs, mono-runtime, nuget)" >&2; exit 1; }
done
mkdir -p "$1"
out=$(cd "$1" && pwd)
version=$(sed -n 's/^#define VQ_QR_ENCODE_VERSION_STRING "\(.*\)"/\1/p' "$root/include/VqQREncode.h")
stage=$out/nupkg-stage
rm -rf "$stage" "$out/VqQREncode.$version.nupkg"
mkdir -p "$stage/lib/net45" "$stage/runtimes/win-x86/native" "$stage/runtimes/win-x64/native" \
         "$stage/runtimes/linux-x64/native"

mcs -target:library -optimize+ -warnaserror -out:"$stage/lib/net45/VqQREncode.Net.dll" "$source/VqQREncode.cs" >&2
for dll in VqQREncode.dll VqImageRW.dll; do
    cp "$3/$dll" "$stage/runtimes/win-x86/native/$dll"
    cp "$4/$dll" "$stage/runtimes/win-x64/native/$dll"
done
linux=$stage/runtimes/linux-x64/native
cp "$2/libVqQREncode.so.1" "$linux/libVqQREncode.so"
cp "$2/libVqImageRW.so.1" "$linux/libVqImageRW.so.1"
cp "$2/libVqImageRW.so.1" "$linux/libVqImageRW.so"
strip --strip-unneeded "$linux"/*
readelf -d "$linux/libVqQREncode.so" | grep -q 'R.*PATH.*\[\$ORIGIN\]' ||
    { echo "make_nupkg.sh: $2/libVqQREncode.so.1 does not look for libVqImageRW.so.1 beside itself" >&2; exit 1; }
cp "$root/LICENSE" "$stage/LICENSE.txt"

cat >"$stage/VqQREncode.nuspec" <<NUSPEC
<?xml version="1.0" encoding="utf-8"?>
<package xmlns="http://schemas.microsoft.com/packaging/2010/07/nuspec.xsd">
  <metadata>
    <id>VqQREncode</id>
    <version>$version</version>
    <title>VqQREncode</title>
    <authors>The VqQREncode developers</authors>
    <owners>The VqQREncode developers</owners>
    <requireLicenseAcceptance>false</requireLicenseAcceptance>
    <description>QR Code symbols (model 2, versions 1 to 40, levels L, M, Q and H) from the native VqQREncode library: its DllImport declarations and a disposable QRPicture (namespace VqQREncode, assembly VqQREncode.Net), with the native libraries for win-x86, win-x64 and linux-x64. MIT licence (LICENSE.txt).</description>
    <copyright>Copyright (c) 2026 The VqQREncode developers</copyright>
    <tags>qrcode qr barcode native</tags>
  </metadata>
  <files>
    <file src="lib/net45/VqQREncode.Net.dll" target="lib/net45" />
    <file src="runtimes/**" target="runtimes" />
    <file src="LICENSE.txt" target="" />
  </files>
</package>
NUSPEC
# nuget writes its settings under HOME: a scratch one.
HOME=$stage/home nuget pack "$stage/VqQREncode.nuspec" -BasePath "$stage" -OutputDirectory "$out" \
    -NoPackageAnalysis -NonInteractive >"$stage/pack.log" 2>&1 ||
    { cat "$stage/pack.log" >&2; echo "make_nupkg.sh: nuget pack failed" >&2; exit 1; }
[ -f "$out/VqQREncode.$version.nupkg" ] || { cat "$stage/pack.log" >&2; exit 1; }
echo "$out/VqQREncode.$version.nupkg"

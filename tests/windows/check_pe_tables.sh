#!/usr/bin/env bash
# Checks the export and import tables of the two DLLs with objdump -p:
#   check_pe_tables.sh OBJDUMP FORMAT VqQREncode.dll VqImageRW.dll
# FORMAT is objdump's name of the DLLs' file format: pei-i386 for 32-bit,
# pei-x86-64 for 64-bit Windows; both DLLs must have it. The tables are the
# same on both. VqQREncode.dll exports exactly VqQREncodeInit, VqQREncode and
# VqQREncodeToImage at ordinals 1, 2, 3; it imports from VqImageRW.dll exactly
# ordinals 1, 5, 6, by ordinal only, and from no DLL but Windows system DLLs.
# VqImageRW.dll exports exactly ImageInit, ImageCreate, ImageFree at 1, 5, 6
# and imports only from system DLLs. Exits 1 listing every difference.
set -euo pipefail

if [ $# -ne 4 ]; then
  echo "usage: $0 OBJDUMP FORMAT VqQREncode.dll VqImageRW.dll" >&2
  exit 2
fi
objdump=$1
format=$2
qrencode=$3
imagerw=$4
failed=0

fail() {
  echo "FAIL: $*" >&2
  failed=1
}

dump() {
  [ -f "$1" ] || { echo "FAIL: $1 does not exist" >&2; exit 1; }
  "$objdump" -p "$1"
}

# "ORDINAL NAME" per exported name, ordinal = table index + ordinal base;
# "ORDINAL -" for an address entry without a name; "forwarder ..." for an
# entry that forwards to another DLL.
exports_of() {
  dump "$1" | awk '
    /^Export Address Table -- Ordinal Base/ { base = $NF; section = "eat"; next }
    /^\[Ordinal\/Name Pointer\] Table/ { section = "names"; next }
    /^[^\t]/ || /^$/ { section = "" }
    section == "eat" && /\+base\[/ {
      if ($0 ~ /Forwarder RVA/) print "forwarder " $0
      line = $0; sub(/.*\+base\[ */, "", line); sub(/\].*/, "", line)
      addr[line] = 1
    }
    section == "names" && /^\t\[ *[0-9]+\] / {
      line = $0; sub(/^\t\[ */, "", line); index_ = line; sub(/\].*/, "", index_)
      name = $NF
      ordinal = index_ + base
      named[ordinal] = 1
      print ordinal, name
    }
    END { for (o in addr) if (!(o in named)) print o, "-" }
  ' | sort -n
}

# "DLL ordinal N" or "DLL name NAME" per imported function. objdump writes
# the ordinals of a 64-bit DLL with leading zeros.
imports_of() {
  dump "$1" | awk '
    /^\tDLL Name: / { dll = $NF; next }
    /^$/ { dll = "" }
    dll != "" && /^\t[0-9a-f]+\t/ {
      if ($3 == "<none>") print dll, "ordinal", $2 + 0
      else print dll, "name", $3
    }
  '
}

is_system_dll() {
  case "${1,,}" in
    kernel32.dll | msvcrt.dll | ntdll.dll | user32.dll | advapi32.dll | gdi32.dll | \
    shell32.dll | ole32.dll | oleaut32.dll | ws2_32.dll | bcrypt.dll | ucrtbase.dll | \
    api-ms-win-*.dll) return 0 ;;
    *) return 1 ;;
  esac
}

check_format() {
  local dll=$1 actual
  actual=$("$objdump" -f "$dll" | sed -n 's/.*file format //p')
  [ "$actual" = "$format" ] || fail "$(basename "$dll") has file format ${actual:-(none)}, expected $format"
}

check_exports() {
  local dll=$1 expected=$2 actual
  actual=$(exports_of "$dll")
  if [ "$actual" != "$expected" ]; then
    fail "$(basename "$dll") exports (ordinal name):"$'\n'"$actual"$'\n'"expected:"$'\n'"$expected"
  fi
}

check_system_imports() {
  local dll=$1 skip=${2:-} imported
  imported=$(imports_of "$dll" | awk '{ print $1 }' | sort -u)
  if [ -z "$imported" ]; then
    fail "$(basename "$dll") has no import table in objdump's output"
  fi
  for name in $imported; do
    [ "$name" = "$skip" ] && continue
    is_system_dll "$name" || fail "$(basename "$dll") imports from $name, which is not a Windows system DLL"
  done
}

check_format "$qrencode"
check_format "$imagerw"
check_exports "$qrencode" $'1 VqQREncodeInit\n2 VqQREncode\n3 VqQREncodeToImage'
check_exports "$imagerw" $'1 ImageInit\n5 ImageCreate\n6 ImageFree'

from_imagerw=$(imports_of "$qrencode" | awk '$1 == "VqImageRW.dll" { print $2, $3 }' | sort -k2n)
if [ "$from_imagerw" != $'ordinal 1\nordinal 5\nordinal 6' ]; then
  fail "$(basename "$qrencode") imports from VqImageRW.dll:"$'\n'"$from_imagerw"$'\n'"expected ordinals 1, 5, 6 only, none by name"
fi
check_system_imports "$qrencode" VqImageRW.dll
check_system_imports "$imagerw"

if [ $failed -ne 0 ]; then
  exit 1
fi
echo "VqQREncode.dll ($format): exports 1 VqQREncodeInit, 2 VqQREncode, 3 VqQREncodeToImage;" \
  "imports VqImageRW.dll ordinals 1, 5, 6 and system DLLs ($(imports_of "$qrencode" | awk '$1 != "VqImageRW.dll" { print $1 }' | sort -u | xargs))"
echo "VqImageRW.dll ($format): exports 1 ImageInit, 5 ImageCreate, 6 ImageFree;" \
  "imports system DLLs ($(imports_of "$imagerw" | awk '{ print $1 }' | sort -u | xargs))"

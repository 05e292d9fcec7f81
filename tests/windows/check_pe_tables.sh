#!/usr/bin/env bash
# Checks the export and import tables of the Windows folder's PE files with
# objdump -p:
#   check_pe_tables.sh OBJDUMP FORMAT FILE...
# FORMAT is objdump's name of the files' format: pei-i386 for 32-bit, pei-x86-64
# for 64-bit Windows; every FILE must have it. Each FILE is imported exactly as
# its row of pe-imports.txt (beside this script) says, by its file name; a file
# without a row fails. VqQREncode.dll exports exactly VqQREncodeInit, VqQREncode
# and VqQREncodeToImage at ordinals 1, 2, 3, VqImageRW.dll exactly ImageInit,
# ImageCreate, ImageFree at 1, 5, 6. Exits 1 listing every difference.
set -euo pipefail

if [ $# -lt 3 ]; then
  echo "usage: $0 OBJDUMP FORMAT FILE..." >&2
  exit 2
fi
objdump=$1
format=$2
shift 2
table=$(dirname "$0")/pe-imports.txt
failed=0
summary=()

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

# "DLL ORDINAL" or "DLL NAME" per imported function. objdump writes the
# ordinals of a 64-bit file with leading zeros.
imports_of() {
  dump "$1" | awk '
    /^\tDLL Name: / { dll = $NF; next }
    /^$/ { dll = "" }
    dll != "" && /^\t[0-9a-f]+\t/ {
      if ($3 == "<none>") print dll, $2 + 0
      else print dll, $3
    }
  '
}

# The file's imports in the table's words, one DLL a line, sorted: DLL alone
# for a DLL the row names alone, DLL=IMPORT,... (sorted) otherwise. DLL names
# compare in lower case, as Windows compares them.
actual_row() {
  local file=$1 listed=$2
  imports_of "$file" | awk -v listed="$listed" '
    BEGIN { n = split(tolower(listed), names, " "); for (i = 1; i <= n; i++) with_list[names[i]] = 1 }
    { dll = tolower($1); seen[dll] = 1; if (dll in with_list) items[dll] = items[dll] " " $2 }
    END {
      for (dll in seen) {
        if (!(dll in with_list)) { print dll; continue }
        m = split(items[dll], list, " ")
        for (i = 2; i <= m; i++)
          for (j = i; j > 1 && list[j - 1] > list[j]; j--) { t = list[j]; list[j] = list[j - 1]; list[j - 1] = t }
        joined = list[1]
        for (i = 2; i <= m; i++) joined = joined "," list[i]
        print dll "=" joined
      }
    }' | LC_ALL=C sort
}

check_imports() {
  local file=$1 name row entries dll listed="" expected actual entry
  name=$(basename "$file")
  row=$(awk -v name="$name" '$1 == name { $1 = ""; print; found = 1 } END { exit !found }' "$table") ||
    { fail "$name has no row in $table"; return; }
  expected=""
  read -r -a entries <<<"$row"
  for entry in "${entries[@]}"; do
    dll=${entry%%=*}
    if [ "$dll" != "$entry" ]; then
      listed+=" $dll"
      entry="${dll,,}=$(tr ',' '\n' <<<"${entry#*=}" | LC_ALL=C sort | paste -sd,)"
    else
      entry=${entry,,}
    fi
    expected+="$entry"$'\n'
  done
  expected=$(LC_ALL=C sort <<<"${expected%$'\n'}")
  actual=$(actual_row "$file" "$listed")
  if [ "$actual" = "$expected" ]; then
    summary+=("$name ($format) imports $(paste -sd' ' <<<"$actual")")
  else
    fail "$name imports:"$'\n'"$actual"$'\n'"its row in $(basename "$table") says:"$'\n'"$expected"
  fi
}

check_format() {
  local file=$1 actual
  actual=$("$objdump" -f "$file" | sed -n 's/.*file format //p')
  [ "$actual" = "$format" ] || fail "$(basename "$file") has file format ${actual:-(none)}, expected $format"
}

check_exports() {
  local file=$1 expected=$2 actual
  actual=$(exports_of "$file")
  if [ "$actual" != "$expected" ]; then
    fail "$(basename "$file") exports (ordinal name):"$'\n'"$actual"$'\n'"expected:"$'\n'"$expected"
  fi
}

for file in "$@"; do
  check_format "$file"
  check_imports "$file"
  case $(basename "$file") in
    VqQREncode.dll) check_exports "$file" $'1 VqQREncodeInit\n2 VqQREncode\n3 VqQREncodeToImage' ;;
    VqImageRW.dll) check_exports "$file" $'1 ImageInit\n5 ImageCreate\n6 ImageFree' ;;
  esac
done

if [ $failed -ne 0 ]; then
  exit 1
fi
printf '%s\n' "${summary[@]}"

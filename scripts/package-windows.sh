#!/usr/bin/env bash
# Packs the portable Windows program: dist/Velinor-1.0.0-windows-x64.zip with Velinor.exe
# (stripped), WebView2Loader.dll beside it and the licences of everything linked in or shipped.
# Then checks what it packed: the program imports system DLLs only, carries its version
# information and manifest, and every page file embedded in it decompresses to the file the
# page's build wrote. Run after the Windows build (scripts/windows-test.sh runs it).
#   VELINOR_WINDOWS_BUILD   build folder (default build-windows)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${VELINOR_WINDOWS_BUILD:-build-windows}
version=1.0.0
name=Velinor-$version-windows-x64
exe=$build/native/app/Velinor.exe
webview2=$(./scripts/webview2-sdk.sh)
[[ -f $exe ]] || { echo "package-windows: build $exe first (scripts/windows-test.sh)" >&2; exit 1; }

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
mkdir -p "$stage/$name/licencas"
x86_64-w64-mingw32-strip -o "$stage/$name/Velinor.exe" "$exe"
cp "$webview2/bin/WebView2Loader.dll" "$stage/$name/"
cp "$webview2/LICENSE.txt" "$stage/$name/licencas/Microsoft.Web.WebView2-LICENSE.txt"
cp "$webview2/NOTICE.txt" "$stage/$name/licencas/Microsoft.Web.WebView2-NOTICE.txt"
# Linked in: ICU, Brotli's decoder, nlohmann-json, tl::expected, GCC's runtime (libstdc++,
# libgcc) and mingw-w64's (CRT start-up, winpthreads); Debian's copyright files name their
# licences and holders.
for package in libicu-dev:ICU libbrotli-dev:Brotli nlohmann-json3-dev:nlohmann-json \
               libexpected-dev:tl-expected gcc-mingw-w64-base:GCC-runtime \
               mingw-w64-common:mingw-w64-runtime; do
  cp "/usr/share/doc/${package%%:*}/copyright" "$stage/$name/licencas/${package##*:}.txt"
done

# ---- checks ----------------------------------------------------------------------------------
packed=$stage/$name/Velinor.exe
fail() { echo "package-windows: $*" >&2; exit 1; }

# Only DLLs every Windows 10 has (the C++ runtime and winpthreads are linked in).
system_dlls='^(KERNEL32|USER32|ADVAPI32|SHELL32|SHLWAPI|ole32|OLEAUT32|bcrypt|ntdll|msvcrt|GDI32|COMCTL32|COMDLG32|UxTheme|dwmapi|shcore|VERSION)\.dll$'
imports=$(x86_64-w64-mingw32-objdump -p "$packed" | sed -n 's/^\s*DLL Name: //p')
[[ -n $imports ]] || fail "no imports read from Velinor.exe"
while read -r dll; do
  [[ $dll =~ $system_dlls ]] || fail "Velinor.exe imports $dll, which is not a system DLL"
done <<<"$imports"

# The version information (UTF-16 strings) and the manifest (UTF-8).
resources=$(wrestool -l "$packed")
grep -q -- '--type=16 ' <<<"$resources" || fail "no version information"
grep -q -- '--type=24 ' <<<"$resources" || fail "no manifest"
grep -q -- '--type=14 ' <<<"$resources" || fail "no icon"
version_text=$(wrestool -x --raw --type=16 "$packed" | iconv -f UTF-16LE -t UTF-8 2>/dev/null | tr -d '\0' || true)
for expected in "Velinor" "1.0.0" "Leitor portátil de Markdown para Windows" "Velinor.exe"; do
  grep -qF "$expected" <<<"$version_text" || fail "the version information lacks \"$expected\""
done
manifest=$(wrestool -x --raw --type=24 "$packed")
for expected in PerMonitorV2 Microsoft.Windows.Common-Controls; do
  grep -qF "$expected" <<<"$manifest" || fail "the manifest lacks $expected"
done

# Each embedded page file: its compressed bytes are in the program and decompress to the file.
python3 - "$build/native/host/page" "$packed" <<'PY' || fail "an embedded page file does not decompress to its source"
import pathlib, re, subprocess, sys
page, exe = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2]).read_bytes()
table = (page / "asset_table.cpp").read_text()
source = pathlib.Path((page / "source-dir.txt").read_text().strip())
rows = re.findall(r'\{"(/[^"]*)", \{velinor_asset_(\d+),', table)
assert rows, "no asset table"
for path, index in rows:
    blob = (page / "blobs" / f"{index}.br").read_bytes()
    assert blob in exe, f"{path}: its compressed bytes are not in Velinor.exe"
    plain = subprocess.run(["brotli", "-d", "-c"], input=blob, check=True, capture_output=True).stdout
    assert plain == (source / path.lstrip("/")).read_bytes(), f"{path}: decompresses to other bytes"
    print(f"  {path}: {len(blob)} bytes compressed, {len(plain)} decompressed, as built")
PY

mkdir -p dist
rm -f "dist/$name.zip"
(cd "$stage" && zip -qr -X "$OLDPWD/dist/$name.zip" "$name")
echo "package-windows: dist/$name.zip ($(stat -c %s "dist/$name.zip") bytes; Velinor.exe $(stat -c %s "$packed") bytes stripped)"

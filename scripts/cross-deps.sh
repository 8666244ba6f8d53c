#!/usr/bin/env bash
# Builds the third-party libraries the Windows build needs and Debian ships only for Linux,
# from Debian's own sources, into a versioned cache outside the clone, once:
#   googletest-<version>/  GoogleTest and GoogleMock (from /usr/src/googletest)
#   icu-<version>/         ICU's common library, static, with its data trimmed to what the core
#                          uses (case folding, character boundaries, UTS #46) and linked in
#   brotli-<version>/      Brotli's decoder, static (the window's embedded page is compressed)
# and, in the prefix that joins them, the header-only libraries from Debian's own packages
# (nlohmann-json3-dev, libexpected-dev): the build must never put /usr/include, with glibc's
# headers, on a Windows include path.
# Prints the prefix to pass as VELINOR_CROSS_PREFIX. The cache is
# $VELINOR_CROSS_CACHE, else $XDG_CACHE_HOME/velinor-cross, else ~/.cache/velinor-cross.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
toolchain=$root/cmake/mingw-w64-x86_64.cmake
cache=${VELINOR_CROSS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/velinor-cross}
host=x86_64-w64-mingw32
jobs=${VELINOR_JOBS:-2}

work_dirs=()
trap 'rm -rf "${work_dirs[@]}"' EXIT
new_work_dir() { work=$(mktemp -d); work_dirs+=("$work"); }

package_version() { dpkg-query -W -f='${Version}' "$1"; }

gtest_version=$(package_version googletest)
icu_version=$(package_version libicu-dev)
gtest_prefix=$cache/googletest-$gtest_version
icu_prefix=$cache/icu-$icu_version
# One prefix that holds both, so the build's find_package looks in one place.
json_version=$(package_version nlohmann-json3-dev)
expected_version=$(package_version libexpected-dev)
# Debian's security update of Brotli is not served as source by the mirror; the decoder is
# built from the main suite's source of the same upstream release.
brotli_version=$(package_version libbrotli-dev)
brotli_version=${brotli_version%%+deb*}
brotli_prefix=$cache/brotli-$brotli_version
prefix=$cache/prefix-gtest-$gtest_version-icu-$icu_version-brotli-$brotli_version-json-$json_version-expected-$expected_version

build_googletest() {
  local work
  new_work_dir
  cmake -S /usr/src/googletest -B "$work" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$gtest_prefix.part" \
    -Dgtest_disable_pthreads=OFF >/dev/null
  cmake --build "$work" -j"$jobs" >/dev/null
  cmake --install "$work" >/dev/null
  mv "$gtest_prefix.part" "$gtest_prefix"
}

# apt-get source with a private list naming only the machine's own Debian mirror and suite,
# so the system's apt configuration is neither read for sources nor changed.
fetch_debian_source() {
  local name=$1 version=$2 into=$3
  local mirror suite state
  mirror=$(sed -n 's/^URIs: *//p' /etc/apt/sources.list.d/debian.sources 2>/dev/null | head -n1)
  mirror=${mirror:-http://deb.debian.org/debian}
  suite=$(. /etc/os-release && echo "$VERSION_CODENAME")
  state=$into/apt
  mkdir -p "$state/lists/partial" "$state/cache/archives/partial"
  local updates=""
  # A Debian point-release version (+debNuN) is served from the updates suite.
  [[ $version == *+deb* ]] && updates="deb-src $mirror $suite-updates main"
  printf 'deb-src %s %s main\n%s\n' "$mirror" "$suite" "$updates" >"$state/sources.list"
  local options=(-o Dir::Etc::SourceList="$state/sources.list" -o Dir::Etc::SourceParts=/dev/null
                 -o Dir::State::Lists="$state/lists" -o Dir::Cache="$state/cache"
                 -o APT::Sandbox::User=root)
  apt-get "${options[@]}" update -qq
  (cd "$into" && apt-get "${options[@]}" source -qq --only-source "$name=$version" >/dev/null)
}

# The unpacked Debian source of NAME at VERSION, fetched once into the cache; prints its folder.
debian_sources() {
  local name=$1 version=$2 sources=$cache/sources/$1-$2
  if [[ ! -d $sources ]]; then
    mkdir -p "$sources.part"
    fetch_debian_source "$name" "$version" "$sources.part" >&2
    rm -rf "$sources.part/apt"
    mv "$sources.part" "$sources"
  fi
  echo "$sources"
}

build_icu() {
  local work src sources
  sources=$(debian_sources icu "$icu_version")
  src=$(dirname "$(find "$sources" -maxdepth 3 -type f -path '*/source/configure' | head -n1)")
  [[ -f $icu_prefix.part/lib/libicuuc.a ]] || build_icu_common "$src"
  build_icu_data "$src"
  mv "$icu_prefix.part" "$icu_prefix"
}

# ICU's common library (the only one the core uses), static, compiled for the Windows host.
build_icu_common() {
  local work src=$1
  new_work_dir
  # The cross configure reads the host build's configuration from a native tree; only its
  # configure output is needed because no ICU tool is built for Windows.
  mkdir -p "$work/native" "$work/cross/lib"
  (cd "$work/native" && "$src/configure" --disable-tests --disable-samples >/dev/null &&
     make config/icucross.mk config/icucross.inc >/dev/null)
  (cd "$work/cross" && "$src/configure" --host=$host --with-cross-build="$work/native" \
     --enable-static --disable-shared --disable-tools --disable-tests --disable-samples \
     --disable-extras --disable-icuio --disable-layoutex --with-data-packaging=static \
     --prefix="$icu_prefix.part" CC=$host-gcc-posix CXX=$host-g++-posix \
     CPPFLAGS="-DU_STATIC_IMPLEMENTATION" >/dev/null)
  make -C "$work/cross/common" -j"$jobs" >/dev/null
  mkdir -p "$icu_prefix.part/lib" "$icu_prefix.part/include"
  cp "$work/cross/lib/libsicuuc.a" "$icu_prefix.part/lib/libicuuc.a"
  cp -r "$src/common/unicode" "$icu_prefix.part/include/"
}

# The data: only the items the core loads, packed with the build machine's own ICU tools (the
# same version) and linked in as an object, so no data file is needed at run time.
# Canonical decomposition (folder search's accent folding) needs no item: ICU compiles the
# NFC/NFD data into the common library itself (NORM2_HARDCODE_NFC_DATA).
build_icu_data() {
  local work src=$1
  new_work_dir
  local major=${icu_version%%.*}
  local items=(brkitr/char.brk brkitr/root.res brkitr/res_index.res uts46.nrm root.res
               res_index.res pool.res)
  local data
  data=$(find "$src/data/in" -name "icudt${major}l.dat" | head -n1)
  mkdir -p "$work/data/files/brkitr"
  printf '%s\n' "${items[@]}" >"$work/data/items.txt"
  icupkg --ignore-deps -x "$work/data/items.txt" -d "$work/data/files" "$data"
  icupkg --ignore-deps -a "$work/data/items.txt" -s "$work/data/files" new \
    "$work/data/icudt${major}l.dat"
  # The library looks for the symbol icudt<major>_dat, which genccode names after the file;
  # the items inside keep their package name (icudt<major>l).
  mv "$work/data/icudt${major}l.dat" "$work/data/icudt${major}.dat"
  genccode -d "$work/data" "$work/data/icudt${major}.dat" >/dev/null
  $host-gcc-posix -c -O1 -I"$src/common" -o "$work/data/icudata.o" "$work/data/"*.c
  $host-ar rcs "$icu_prefix.part/lib/libicudata.a" "$work/data/icudata.o"
}

# Brotli's decoder (common + dec), the only part the program uses, as one static library with
# its headers; a few C files, compiled directly.
build_brotli() {
  local work src sources
  sources=$(debian_sources brotli "$brotli_version")
  src=$(dirname "$(find "$sources" -maxdepth 4 -type d -path '*/c/dec' | head -n1)")
  new_work_dir
  rm -rf "$brotli_prefix.part"
  mkdir -p "$brotli_prefix.part/lib" "$brotli_prefix.part/include" "$brotli_prefix.part/share/licenses"
  for file in "$src"/common/*.c "$src"/dec/*.c; do
    $host-gcc-posix -c -O2 -I"$src/include" -o "$work/$(basename "$file" .c).o" "$file"
  done
  $host-ar rcs "$brotli_prefix.part/lib/libbrotlidec.a" "$work"/*.o
  cp -r "$src/include/brotli" "$brotli_prefix.part/include/"
  cp "$src/../LICENSE" "$brotli_prefix.part/share/licenses/brotli-LICENSE.txt"
  mv "$brotli_prefix.part" "$brotli_prefix"
}

mkdir -p "$cache"
[[ -d $gtest_prefix ]] || { echo "cross-deps: building GoogleTest $gtest_version" >&2; build_googletest; }
[[ -d $icu_prefix ]] || { echo "cross-deps: building ICU $icu_version" >&2; build_icu; }
[[ -d $brotli_prefix ]] || { echo "cross-deps: building Brotli $brotli_version" >&2; build_brotli; }
if [[ ! -d $prefix ]]; then
  mkdir -p "$prefix.part"
  cp -r "$gtest_prefix/." "$icu_prefix/." "$brotli_prefix/." "$prefix.part/"
  cp -r /usr/include/nlohmann /usr/include/tl "$prefix.part/include/"
  mv "$prefix.part" "$prefix"
fi
echo "$prefix"

#!/usr/bin/env bash
# Builds Qt for mingw-w64 from Debian's own qt6-base source, once, into a cache
# outside the clone, and prints the install prefix on stdout (everything else
# goes to stderr). Only what Orvelle and its window tests use: Core, Gui,
# Widgets, Test, the windows platform plugin and the windowsvista style.
#
#   tools/qt-mingw.sh [x86_64|i686]
#
# The cache folder is named for the Qt version, the target and a hash of this
# recipe (this file and the toolchain files), so a changed recipe builds anew
# beside the old one. The build runs on as many cores as the caller's affinity
# allows (nproc), or QDX_QT_JOBS. QDX_QT_CACHE overrides the cache's root.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
arch=${1:-x86_64}
case "$arch" in
    x86_64 | i686) ;;
    *)
        echo "qt-mingw.sh: unknown target '$arch' (x86_64 or i686)" >&2
        exit 2
        ;;
esac
triple=$arch-w64-mingw32
qt_version=6.4.2
deb_version=6.4.2+dfsg-10
toolchain=$here/cmake/toolchains/mingw-$arch.cmake

recipe_hash=$(cat "${BASH_SOURCE[0]}" "$toolchain" "$here/cmake/toolchains/mingw-common.cmake" |
    sha256sum | cut -c1-12)
cache=${QDX_QT_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/qdx}
prefix=$cache/qt-$qt_version-$triple-$recipe_hash

if [[ -f $prefix/.complete ]]; then
    echo "$prefix"
    exit 0
fi

say() { echo "qt-mingw.sh: $*" >&2; }

# apt-get source needs a deb-src entry; Debian's images carry none. One for
# the suite the host's Qt tools come from, so the source matches them.
ensure_deb_src() {
    if apt-get source --print-uris qt6-base="$deb_version" >/dev/null 2>&1; then
        return 0
    fi
    [[ $EUID -eq 0 ]] || {
        say "Debian's Qt source needs a deb-src entry; as root run: ./dev deps"
        exit 1
    }
    say "adding a deb-src entry for Debian's Qt source"
    cat >/etc/apt/sources.list.d/qdx-deb-src.sources <<'EOF'
# Added by qdx's tools/qt-mingw.sh: Debian's Qt source for the mingw-w64 build.
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
    apt-get update -q >&2
}

# The dfsg tarball leaves out src/3rdparty/wintab, which the windows platform
# plugin's tablet support includes. Wine's development headers carry the same
# interface; they expect Wine's A/W naming macros, and Qt's plugin expects the
# calling convention macro the original header defines.
add_wintab_headers() {
    local src=$1 wine=/usr/include/wine/wine/windows dir=$1/src/3rdparty/wintab f
    [[ -f $wine/wintab.h ]] || {
        say "$wine/wintab.h is missing: install libwine-dev (./dev deps)"
        exit 1
    }
    mkdir -p "$dir"
    for f in wintab.h pktdef.h; do
        {
            echo "#pragma once"
            echo "#include <windows.h>"
            echo "#ifndef API"
            echo "#define API WINAPI"
            echo "#endif"
            echo "#ifndef WINELIB_NAME_AW"
            echo "#define WINELIB_NAME_AW(func) func##W"
            echo "#endif"
            echo "#ifndef DECL_WINELIB_TYPE_AW"
            echo "#define DECL_WINELIB_TYPE_AW(type) typedef WINELIB_NAME_AW(type) type;"
            echo "#endif"
            cat "$wine/$f"
        } >"$dir/$f"
    done
}

# The licence texts of what the zip ships: Qt's own, and those of the
# libraries bundled into its DLLs, with Debian's copyright file.
copy_licences() {
    local src=$1 out=$prefix/licenses/qt d
    mkdir -p "$out/3rdparty"
    cp "$src"/LICENSES/LGPL-3.0-only.txt "$src"/LICENSES/GPL-2.0-only.txt \
        "$src"/LICENSES/GPL-3.0-only.txt "$src"/LICENSES/Qt-GPL-exception-1.0.txt "$out/"
    cp "$src/debian/copyright" "$out/debian-copyright"
    for d in double-conversion freetype harfbuzz-ng libjpeg libpng md4c pcre2 zlib \
        easing forkfd icc tinycbor sha3 blake2 rfc6234 md4 md5 sha1 pixman; do
        [[ -d $src/src/3rdparty/$d ]] || continue
        mkdir -p "$out/3rdparty/$d"
        find "$src/src/3rdparty/$d" -maxdepth 2 -type f \
            \( -iname 'LICENSE*' -o -iname 'COPYING*' -o -iname 'qt_attribution.json' \
            -o -iname 'FTL.TXT' -o -iname 'README' \) -exec cp {} "$out/3rdparty/$d/" \;
    done
}

work=$cache/work-$qt_version-$triple-$recipe_hash
rm -rf "$work" "$prefix"
mkdir -p "$work"
start=$SECONDS

ensure_deb_src
say "fetching Debian's qt6-base $deb_version source"
(cd "$work" && apt-get source --download-only qt6-base="$deb_version" >&2)
dpkg-source -x "$work/qt6-base_$deb_version.dsc" "$work/src" >/dev/null
add_wintab_headers "$work/src"

jobs=${QDX_QT_JOBS:-$(nproc)}
say "configuring for $triple into $prefix"
# Built in the source tree's sibling, shared, release, relocatable (Qt's
# default for shared builds), with the host's Qt tools of the same version.
# Without direct2d, QtGui leaves out its DirectWrite font database, which the
# windows plugin still refers to when directwrite3 is on: that one goes too
# (the plugin's default, GDI's font database, is what Orvelle uses).
(
    cd "$work"
    mkdir build
    cd build
    ../src/configure -prefix "$prefix" -release -shared \
        -xplatform win32-g++ -device-option CROSS_COMPILE="$triple-" -qt-host-path /usr \
        -nomake examples -nomake tests \
        -no-opengl -no-dbus -no-icu -no-feature-network -no-feature-sql \
        -no-feature-printsupport -no-feature-direct2d -no-feature-concurrent \
        -no-feature-vulkan -no-feature-directwrite3 \
        -qt-zlib -qt-libpng -qt-libjpeg -qt-freetype -qt-harfbuzz -qt-pcre \
        -qt-doubleconversion \
        -- -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
        -DCMAKE_CROSSCOMPILING_EMULATOR= >&2
    say "building on $jobs cores"
    cmake --build . --parallel "$jobs" >&2
    cmake --install . >&2
)
copy_licences "$work/src"
touch "$prefix/.complete"
say "Qt for $triple built in $((SECONDS - start)) s"
rm -rf "$work"
echo "$prefix"

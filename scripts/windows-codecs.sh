#!/usr/bin/env bash
# Builds the Ogg Vorbis and Ogg Opus decoders that Cantrelle.dll carries
# (Windows decodes neither): libogg, libvorbis, opus and opusfile, from
# Debian 12's source tarballs (checksums below), cross-compiled with
# MinGW-w64 as static libraries into PREFIX (default build/mingw-codecs).
#
#   windows-codecs.sh [PREFIX]
#
# Safe to run again: a PREFIX built from these tarballs returns at once,
# without touching the network.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
prefix=${1:-$root/build/mingw-codecs}
host=x86_64-w64-mingw32
mirror=http://deb.debian.org/debian/pool/main

# path under the mirror, sha256
tarballs=(
    "libo/libogg/libogg_1.3.5.orig.tar.xz c4d91be36fc8e54deae7575241e03f4211eb102afb3fc0775fbbc1b740016705"
    "libv/libvorbis/libvorbis_1.3.7.orig.tar.gz 0e982409a9c3fc82ee06e08205b1355e5c6aa4c36bca58146ef399621b0ce5ab"
    "o/opus/opus_1.3.1.orig.tar.gz 65b58e1e25b2a114157014736a3d9dfeaad8d41be1c8179866f144a2fb44ff9d"
    "o/opusfile/opusfile_0.12.orig.tar.gz 118d8601c12dd6a44f52423e68ca9083cc9f2bfe72da7a8c1acb22a80ae3550b"
)

# The build is current while this script is unchanged.
stamp=$prefix/built-by
wanted=$(sha256sum <"$0" | cut -d' ' -f1)
if [[ -f $stamp && $(cat "$stamp") == "$wanted" ]]; then
    echo "windows-codecs: $prefix is built"
    exit 0
fi
# A build by an older script goes; its downloads stay.
find "$prefix" -mindepth 1 -maxdepth 1 ! -name downloads -exec rm -rf {} + 2>/dev/null || true

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
downloads=$prefix/downloads
mkdir -p "$downloads"

# Each configure script with the same cross settings; no programs, no
# documentation, static only. _FORTIFY_SOURCE is set to 0 so opus does not
# turn it on: MinGW's fortified calls need libssp, which the DLL leaves out.
build() {
    local dir=$1
    shift
    (
        cd "$work/$dir"
        CC=$host-gcc-posix PKG_CONFIG_LIBDIR=$prefix/lib/pkgconfig PKG_CONFIG_PATH= CFLAGS="-O2 -g0 -D_FORTIFY_SOURCE=0" \
            ./configure --host=$host --prefix="$prefix" --enable-static --disable-shared "$@" >configure.log 2>&1 ||
            { tail -30 configure.log >&2; exit 1; }
        make -j"$(nproc)" >make.log 2>&1 || { tail -30 make.log >&2; exit 1; }
        make install >install.log 2>&1 || { tail -30 install.log >&2; exit 1; }
        # Its licence, which the DLL's users must pass on with it.
        install -D -m 644 COPYING "$prefix/share/licenses/${dir%-*}/COPYING"
    )
}

for entry in "${tarballs[@]}"; do
    read -r path sum <<<"$entry"
    file=$downloads/$(basename "$path")
    if [[ ! -f $file ]] || ! echo "$sum  $file" | sha256sum --check --status; then
        echo "windows-codecs: downloading $(basename "$path")"
        curl -fsSL --retry 3 -o "$file.part" "$mirror/$path"
        echo "$sum  $file.part" | sha256sum --check --status ||
            { echo "windows-codecs: $(basename "$path") does not match its checksum" >&2; exit 1; }
        mv "$file.part" "$file"
    fi
    tar -xf "$file" -C "$work"
done

echo "windows-codecs: building libogg, libvorbis, opus and opusfile for $host into $prefix"
build libogg-1.3.5
build libvorbis-1.3.7 --disable-docs --disable-examples --disable-oggtest --with-ogg="$prefix"
build opus-1.3.1 --disable-doc --disable-extra-programs --disable-stack-protector
build opusfile-0.12 --disable-http --disable-examples --disable-doc
echo "$wanted" >"$stamp"
echo "windows-codecs: done"

#!/usr/bin/env bash
# Builds the Debian package from a configured build folder:
#   packaging/build-deb.sh BUILD_DIR OUTPUT_DIR
# installs the build under /usr into OUTPUT_DIR/root (stripped), adds the
# package's documents, control files and maintainer scripts, and writes
# OUTPUT_DIR/ambervale_<version>_<arch>.deb.
set -euo pipefail

HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
BUILD="$(cd "$1" && pwd)"
OUT="$(mkdir -p "$2" && cd "$2" && pwd)"
# The product's upgrade code: the same for every version of the product, so
# that a later package finds an earlier installation (setupaction).
UPGRADE_CODE='{7A3E5C21-9B4D-4E8F-A1C6-2D5B8E0F4A93}'

PREFIX="$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$BUILD/CMakeCache.txt")"
if [ "$PREFIX" != /usr ]; then
  echo "build-deb.sh: $BUILD must be configured with -DCMAKE_INSTALL_PREFIX=/usr (it has $PREFIX)" >&2
  exit 1
fi
VERSION="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$BUILD/CMakeCache.txt")"
ARCH="$(dpkg --print-architecture)"
ROOT="$OUT/root"
rm -rf "$ROOT"
DESTDIR="$ROOT" cmake --install "$BUILD" --prefix /usr --strip >/dev/null

# Documents Debian asks for.
DOC="$ROOT/usr/share/doc/ambervale"
mkdir -p "$DOC"
install -m 0644 "$HERE/debian/copyright" "$DOC/copyright"
sed "s/@VERSION@/$VERSION/" "$HERE/debian/changelog" | gzip -9n >"$DOC/changelog.gz"
find "$DOC" -name '*.py' -exec chmod 0644 {} +

# Control files.
CONTROL="$ROOT/DEBIAN"
mkdir -p "$CONTROL"
for script in postinst prerm postrm; do
  sed "s/@UPGRADE_CODE@/$UPGRADE_CODE/" "$HERE/debian/$script" >"$CONTROL/$script"
  chmod 0755 "$CONTROL/$script"
done
install -m 0644 "$HERE/debian/shlibs" "$HERE/debian/triggers" "$CONTROL/"
(cd "$ROOT" && find etc -type f -printf '/%p\n' | sort) >"$CONTROL/conffiles"
[ -s "$CONTROL/conffiles" ] || rm -f "$CONTROL/conffiles"

# The libraries the programs need, as Debian's own tool works them out (it
# wants a debian/control beside it; our own library is found in the tree).
SHLIBS_DIR="$OUT/shlibdeps"
rm -rf "$SHLIBS_DIR"
mkdir -p "$SHLIBS_DIR/debian"
printf 'Source: ambervale\n\nPackage: ambervale\nArchitecture: any\n' >"$SHLIBS_DIR/debian/control"
mapfile -t objects < <(find "$ROOT/usr" -type f \( -perm -u+x -o -name '*.so*' \) -exec sh -c 'head -c4 "$1" | grep -q ELF' _ {} \; -print)
libdir="$(dirname "$(find "$ROOT/usr/lib" -name 'libkelvoipc.so.1' | head -n1)")"
DEPENDS="$(cd "$SHLIBS_DIR" && dpkg-shlibdeps -O -l"$libdir" -xambervale "${objects[@]}" 2>/dev/null |
           sed -n 's/^shlibs:Depends=//p')"




SIZE="$(du -sk --exclude=DEBIAN "$ROOT" | cut -f1)"
sed -e "s/@VERSION@/$VERSION/" -e "s/@ARCH@/$ARCH/" -e "s/@SIZE@/$SIZE/" \
    -e "s|@DEPENDS@|$DEPENDS|" -e "s/@UPGRADE_CODE@/$UPGRADE_CODE/" \
    "$HERE/debian/control.in" >"$CONTROL/control"
(cd "$ROOT" && find . -path ./DEBIAN -prune -o -type f -printf '%P\0' | sort -z | xargs -0 md5sum) >"$CONTROL/md5sums"

DEB="$OUT/ambervale_${VERSION}_${ARCH}.deb"
dpkg-deb --root-owner-group -Zxz --build "$ROOT" "$DEB" >/dev/null
echo "$DEB"

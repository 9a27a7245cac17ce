#!/usr/bin/env bash
# The Debian package of the build in BUILD_DIR: built (cpack), its control
# data and files checked, unpacked into a scratch root and run from there
# (the show headless, a recording that loads the media module from its
# installed place, the module tool); lintian must report no error, and
# AppStream's and the desktop entry's validators none where installed.
#   package_test.sh BUILD_DIR WORK_DIR
set -euo pipefail
build=$1
work=$2
for tool in dpkg-deb dpkg-shlibdeps cpack; do
  command -v "$tool" >/dev/null || { echo "SKIPPED: $tool is not installed"; exit 77; }
done
rm -rf "$work"
mkdir -p "$work"
fail() {
  echo "FAIL: $*"
  exit 1
}

(cd "$build" && cpack -G DEB -B "$work/out" >"$work/cpack.log" 2>&1) ||
  { cat "$work/cpack.log"; fail "cpack could not build the package"; }
debs=("$work"/out/hazeloop_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "no one hazeloop_*.deb in $work/out"
deb=${debs[0]}
echo "built $(basename "$deb")"

# The dependencies come from the libraries the programs and the module
# link: the window's SDL2 and the recorder's libav* among them.
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for lib in libc6 libstdc++6 libsdl2-2.0-0 libavcodec libavformat libsoxr0; do
  [[ $depends == *"$lib"* ]] || fail "Depends lacks $lib"
done
[ "$(dpkg-deb -f "$deb" Package)" = hazeloop ] || fail "the package is not named hazeloop"

dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|' >"$work/files"
for f in /usr/bin/hazeloop /usr/bin/hazeloop-mod /usr/lib/hazeloop/hazeloop-media.so \
  /usr/share/man/man1/hazeloop.1.gz /usr/share/man/man1/hazeloop-mod.1.gz \
  /usr/share/applications/hazeloop.desktop /usr/share/icons/hicolor/scalable/apps/hazeloop.svg \
  /usr/share/metainfo/hazeloop.metainfo.xml /usr/share/doc/hazeloop/copyright \
  /usr/share/doc/hazeloop/changelog.gz; do
  grep -qx "$f" "$work/files" || fail "the package lacks $f"
done

# Installed into a scratch root and run from there, away from the build.
root="$work/root"
dpkg-deb -x "$deb" "$root"
cd "$work"
out=$("$root/usr/bin/hazeloop" --headless 2>"$work/headless.err") ||
  { cat "$work/headless.err"; fail "the installed hazeloop --headless failed"; }
grep -q "visitor number" <<<"$out" || fail "no farewell line from the installed show: $out"
grep -q "^hazeloop: ran " "$work/headless.err" || fail "no summary: $(cat "$work/headless.err")"
# A recording needs the media module, which the program finds in its
# installed place (../lib/hazeloop from its own folder).
"$root/usr/bin/hazeloop" --record "$work/clip.mp4" --max-seconds 0.5 2>"$work/record.err" ||
  { cat "$work/record.err"; fail "the installed hazeloop could not record (the media module)"; }
[ -s "$work/clip.mp4" ] || fail "no clip.mp4"
"$root/usr/bin/hazeloop-mod" info >"$work/info.out" 2>&1 ||
  { cat "$work/info.out"; fail "the installed hazeloop-mod info failed"; }
grep -qi "channels" "$work/info.out" || fail "hazeloop-mod info said: $(cat "$work/info.out")"
zcat "$root/usr/share/man/man1/hazeloop.1.gz" | grep -q "PHOTOSENSITIVITY WARNING" ||
  fail "the installed manual page has no photosensitivity warning"
echo "the installed programs run"

if command -v lintian >/dev/null; then
  lintian --tag-display-limit 0 "$deb" >"$work/lintian.log" 2>&1 || true
  cat "$work/lintian.log"
  ! grep -q "^E:" "$work/lintian.log" || fail "lintian reports errors"
else
  echo "lintian is not installed: not run"
fi
if command -v appstreamcli >/dev/null; then
  appstreamcli validate --no-net "$root/usr/share/metainfo/hazeloop.metainfo.xml" \
    >"$work/appstream.log" 2>&1 || true
  cat "$work/appstream.log"
  ! grep -q "^E:" "$work/appstream.log" || fail "appstreamcli reports errors"
fi
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$root/usr/share/applications/hazeloop.desktop" ||
    fail "desktop-file-validate refuses the desktop entry"
fi
echo "PASS"

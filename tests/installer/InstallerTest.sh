#!/usr/bin/env bash
# The Windows installer, end to end, in a Wine prefix of its own (with its own wineserver) under the build
# folder: makes the installer from this build folder's program (twice, to see that it comes out the same,
# from a program with no time stamp or build path in it), makes the release with scripts/package.sh signed
# by a throw-away self-signed certificate (checking the signatures of the program, the installer and the
# installed uninstaller, and the winget and Scoop manifests with tests/installer/ManifestCheck.py), installs
# that release in the steps below, and checks the user guide's page (a list
# of its sections, linked to its headings), installs an older version silently, upgrades it in place with
# this version while the program runs (silently, the installer closes it; interactively, it asks), installs
# it again over itself, shows the Welcome page at 96, 144 and 192 DPI and checks from a screenshot that its
# picture has the size drawn for the scale and the icon's tile in it is square (tests/installer/PictureCheck.py;
# the screenshots stay in installer-test/screens), starts the installed program as Send To does, checks that a hung copy makes the
# installer and the uninstaller stop before they change anything, then uninstalls silently and checks that
# everything is gone except the user's undo log. The installed program must carry no debug information;
# the build keeps it beside the exe.
# InstallerTest.sh <build folder> <InstallCheck.exe> <wine-run.sh>
# Exit code 77 (a skip for CTest) when makensis is missing.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="$(cd "$1" && pwd)"; check="$2"; wine_run="$3"
if ! command -v makensis >/dev/null 2>&1; then
  echo "makensis is missing (Debian package nsis): the installer test is skipped."
  exit 77
fi

work="$build/installer-test"
export WINEPREFIX="$build/wineprefix-installer"
export WINEDEBUG=-all
rm -rf "$work"
mkdir -p "$work/files"
cleanup() { wineserver -k >/dev/null 2>&1 || true; }
trap cleanup EXIT
trap 'exit 1' INT TERM

step() { echo "== $*"; }
windows_path() { echo "Z:$(echo "$1" | tr / '\\')"; }
run() { "$wine_run" "$@" </dev/null; }

for tool in osslsigncode openssl; do
  command -v "$tool" >/dev/null 2>&1 || { echo "$tool is missing: bash scripts/install-deps.sh installs it."; exit 1; }
done

step "Making the installers: an older one, and this version unsigned"
version="$(cat "$build/version.txt")"
older="$(bash "$root/scripts/make-installer.sh" "$build" "$work/older" 0.9.0)"
unsigned="$(bash "$root/scripts/make-installer.sh" "$build" "$work/unsigned")"
for file in "$unsigned" "$work/unsigned/Tamberly File Dezorur.exe"; do
  if ! grep -q "No signature found" <<<"$(osslsigncode verify -in "$file" 2>&1 || true)"; then
    echo "Made with no certificate, it carries a signature: $file"; exit 1
  fi
done

step "Reproducible: the program has no time stamp and no build path; the installer made again is the same"
# Made again into another folder, in another time zone, a second later: the same bytes.
sleep 1
again="$(TZ=Pacific/Kiritimati bash "$root/scripts/make-installer.sh" "$build" "$work/again")"
cmp "$unsigned" "$again" || { echo "The installer made twice from one build differs: $unsigned $again"; exit 1; }
# The .debug file counts too: the program carries its checksum.
python3 - "$root" "$build" "$build/app/Tamberly File Dezorur.exe" "$build/app/Tamberly File Dezorur.debug" <<'PYTHON'
import struct, sys
folders, paths = sys.argv[1:3], sys.argv[3:]
failures = []
for path in paths:
    data = open(path, "rb").read()
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    stamp = struct.unpack_from("<I", data, pe + 8)[0]
    if stamp != 0:
        failures.append(f"{path}: the PE header's time stamp is {stamp}, expected 0")
    failures += [f"{path}: holds the build path {folder}" for folder in folders if folder.encode() in data]
if failures:
    sys.exit("\n".join(failures))
PYTHON

step "The release of this build, signed with a throw-away self-signed certificate, with its manifests"
certificate="$work/certificate"
mkdir -p "$certificate"
subject="/CN=Tamberly Test Signer $$-$RANDOM/O=Tamberly Test"
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$certificate/key.pem" -out "$certificate/cert.pem" -days 2 \
  -subj "$subject" -addext "extendedKeyUsage=codeSigning" 2>/dev/null
printf 'test-%s\n' "$RANDOM$RANDOM" > "$certificate/password"
openssl pkcs12 -export -inkey "$certificate/key.pem" -in "$certificate/cert.pem" -out "$certificate/cert.p12" \
  -passout "file:$certificate/password"
serial="$(openssl x509 -in "$certificate/cert.pem" -noout -serial | sed 's/^serial=0*//')"
download="https://downloads.test.example/dezorur/$version"
DEZORUR_BUILD_DIR="$build" DEZORUR_DIST_DIR="$work/dist" DEZORUR_DOWNLOAD_URL="$download" \
  DEZORUR_SIGN_PKCS12="$certificate/cert.p12" DEZORUR_SIGN_PASSWORD_FILE="$certificate/password" \
  bash "$root/scripts/package.sh" --no-build
current="$work/dist/Tamberly-File-Dezorur-$version-setup.exe"
portable="$work/dist/Tamberly-File-Dezorur-$version-portable.zip"
for file in "$current" "$portable"; do
  [ -f "$file" ] || { echo "No release file named with the version $version: $file"; ls "$work/dist"; exit 1; }
done
(cd "$work/dist" && sha256sum --quiet -c SHA256SUMS)
python3 "$root/tests/installer/ManifestCheck.py" "$work/dist" "$root/packaging/schemas" "$version" "$download"
python3 -c 'import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])' "$portable" "$work/portable"
shipped="$work/portable/Tamberly File Dezorur.exe"

# signed_by_test_certificate <file>: its signature verifies with the test certificate as the only trusted
# root, and its signer is that certificate.
signed_by_test_certificate() {
  local output
  output="$(osslsigncode verify -CAfile "$certificate/cert.pem" -in "$1" 2>&1)" || {
    echo "$output"; echo "$1: no valid signature by the test certificate"; exit 1; }
  if ! grep -qF "Subject: $subject" <<<"$output" || ! grep -qiE "Serial : 0*$serial\$" <<<"$output"; then
    echo "$output"; echo "$1: expected the signer $subject, serial $serial"; exit 1
  fi
}
for file in "$shipped" "$current"; do
  signed_by_test_certificate "$file"
done

step "The user guide's page: a list of its sections at the top, each linked to its heading"
# The guide as shipped, and a made-up one whose headings repeat and carry code and a link.
printf '# Title\n\nAbout.\n\n## Notes\n\nOne.\n\n### `<n>` and [more](https://example.com)\n\n## Notes\n\nTwo.\n' \
  > "$work/made-up-guide.md"
python3 "$root/scripts/guide-to-html.py" "$work/made-up-guide.md" "$work/made-up-guide.html"
python3 - "$root/docs/user-guide.md" "$work/portable/User Guide.html" "$work/made-up-guide.md" "$work/made-up-guide.html" <<'PYTHON'
import html.parser, re, sys


class Page(html.parser.HTMLParser):
    """The page's headings (level, id, text), the links of its list of sections, and what follows the title."""
    def __init__(self):
        super().__init__()
        self.headings, self.links, self.after_title = [], [], None
        self.heading, self.link, self.in_nav, self.title_done = None, None, False, False

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        if self.title_done and self.after_title is None:
            self.after_title = (tag, attrs.get("class"))
        if re.fullmatch(r"h[1-4]", tag):
            self.heading = [int(tag[1]), attrs.get("id"), ""]
        elif tag == "nav" and attrs.get("class") == "contents":
            self.in_nav = True
        elif tag == "a" and self.in_nav:
            self.link = [attrs.get("href"), ""]

    def handle_endtag(self, tag):
        if self.heading and tag == "h%d" % self.heading[0]:
            self.headings.append(tuple(self.heading))
            self.title_done = self.heading[0] == 1
            self.heading = None
        elif tag == "nav":
            self.in_nav = False
        elif tag == "a" and self.link:
            self.links.append(tuple(self.link))
            self.link = None

    def handle_data(self, data):
        if self.heading:
            self.heading[2] += data
        if self.link:
            self.link[1] += data


def markdown_headings(path):
    """The section headings of a guide (levels 2 to 4), without their Markdown."""
    found = re.findall(r"^#{2,4} (.*)$", open(path, encoding="utf-8").read(), re.M)
    return [re.sub(r"\[([^\]]+)\]\([^)]+\)", r"\1", text).replace("`", "").replace("**", "") for text in found]


failures = []
for guide, page_path in zip(sys.argv[1::2], sys.argv[2::2]):
    page = Page()
    page.feed(open(page_path, encoding="utf-8").read())
    ids = [heading[1] for heading in page.headings]
    if None in ids or len(set(ids)) != len(ids):
        failures.append(f"{page_path}: every heading needs an id of its own: {ids}")
    if page.after_title != ("nav", "contents"):
        failures.append(f"{page_path}: the list of sections must come right after the title, found {page.after_title}")
    sections = [heading for heading in page.headings if heading[0] > 1]
    expected = [(f"#{heading[1]}", heading[2]) for heading in sections]
    if page.links != expected:
        failures.append(f"{page_path}: the list of sections links\n  {page.links}\nexpected\n  {expected}")
    if [heading[2] for heading in sections] != markdown_headings(guide):
        failures.append(f"{page_path}: the headings {sections} are not those of {guide}")
if failures:
    sys.exit("\n".join(failures))
PYTHON

step "The installer's pictures: 24-bit BMPs of the sizes its pages show at 100, 150 and 200 %"
bash "$root/packaging/make-installer-pictures.sh" "$work/pictures"
for picture in "Welcome.bmp 164 314" "Header.bmp 150 57" "Welcome-150.bmp 246 471" "Header-150.bmp 225 86" \
               "Welcome-200.bmp 328 628" "Header-200.bmp 300 114"; do
  read -r name width height <<<"$picture"
  python3 - "$work/pictures/$name" "$width" "$height" <<'PYTHON'
import struct, sys
path, width, height = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
data = open(path, "rb").read()
if data[:2] != b"BM":
    sys.exit(f"{path}: not a BMP")
w, h, planes, bits, compression = struct.unpack_from("<iiHHI", data, 18)
if (w, abs(h), bits, compression) != (width, height, 24, 0):
    sys.exit(f"{path}: expected {width}x{height}, 24 bits, uncompressed; "
             f"actual {w}x{abs(h)}, {bits} bits, compression {compression}")
PYTHON
done
# The picture check below, on the pictures as drawn, and on the side picture stretched as the installer
# once showed it (164x314 to 191x314), which it must reject.
# <picture> <shown size> <scale> <expected exit code>
for picture in "Welcome.bmp 164x314 1 0" "Welcome-150.bmp 246x471 1.5 0" "Welcome-200.bmp 328x628 2 0" \
               "Welcome.bmp 191x314 1 1"; do
  read -r name size scale expected <<<"$picture"
  convert "$work/pictures/$name" -resize "$size!" "$work/pictures/check.ppm"
  code=0
  python3 "$root/tests/installer/PictureCheck.py" "$work/pictures/check.ppm" "$scale" >/dev/null 2>&1 || code=$?
  [ "$code" = "$expected" ] || { echo "The picture check on $name at $scale: exit code $code, expected $expected"; exit 1; }
done

step "Preparing the test's own Wine prefix in $WINEPREFIX"
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$WINEPREFIX"
  wineboot --init >/dev/null 2>&1 || true
  wineserver -w || true
fi
# Kept alive between the steps; it goes by itself a minute after the last program, should this script die.
wineserver -p60
run wineboot >/dev/null 2>&1 || true
# A prefix left by an earlier run of this test starts out clean of the program.
install_dir="$(run cmd /c echo %LOCALAPPDATA% 2>/dev/null | tr -d '\r')\\Programs\\Tamberly File Dezorur"
run reg delete 'HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\TamberlyFileDezorur' /f >/dev/null 2>&1 || true
unix_install_dir="$(winepath -u "$install_dir" 2>/dev/null)"
rm -rf "$unix_install_dir"

step "The debug information, kept beside the built program and linked from it"
run "$check" debug-file "$(windows_path "$build/app/Tamberly File Dezorur.exe")" \
  "$(windows_path "$build/app/Tamberly File Dezorur.debug")"

step "The user's undo log, there before the program is installed"
run "$check" place-undo-log

step "Installing version 0.9.0 silently"
run "$older" /S
run "$check" installed 0.9.0

step "Upgrading in place to $version silently while the program runs: the installer closes it"
run "$check" silent-upgrade "$(windows_path "$current")"
run "$check" installed "$version"
cmp "$shipped" "$unix_install_dir/Tamberly File Dezorur.exe"
signed_by_test_certificate "$unix_install_dir/Uninstall.exe"

step "Installing $version over itself"
run "$current" /S
run "$check" installed "$version"

step "The Welcome page's picture at 96, 144 and 192 DPI: the size drawn for the scale, the icon's tile square"
# The screenshots stay in $work/screens for a person to look at.
mkdir -p "$work/screens"
distorted=""
for screen in "96 1" "144 1.5" "192 2"; do
  read -r dpi scale <<<"$screen"
  run reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null 2>&1
  done_file="$work/screens/taken-$dpi"
  rm -f "$done_file" "$work/screens/rects-$dpi.txt"
  run "$check" welcome-page "$(windows_path "$current")" "$(windows_path "$done_file")" \
    >"$work/screens/rects-$dpi.txt" &
  welcome=$!
  for tries in $(seq 1 600); do
    grep -q '^picture ' "$work/screens/rects-$dpi.txt" 2>/dev/null && break
    kill -0 "$welcome" 2>/dev/null || break
    sleep 0.1
  done
  if grep -q '^picture ' "$work/screens/rects-$dpi.txt"; then
    import -window root -strip "$work/screens/screen-$dpi.png"
    touch "$done_file"
  fi
  wait "$welcome" || { echo "The Welcome page at $dpi DPI did not go as expected"; exit 1; }
  read -r _ x y width height < <(grep '^wizard ' "$work/screens/rects-$dpi.txt" | tr -d '\r')
  convert "$work/screens/screen-$dpi.png" -crop "${width}x${height}+$x+$y" +repage "$work/screens/welcome-$dpi.png"
  read -r _ x y width height < <(grep '^picture ' "$work/screens/rects-$dpi.txt" | tr -d '\r')
  convert "$work/screens/screen-$dpi.png" -crop "${width}x${height}+$x+$y" +repage "$work/screens/picture-$dpi.ppm"
  python3 "$root/tests/installer/PictureCheck.py" "$work/screens/picture-$dpi.ppm" "$scale" || distorted+=" $dpi"
done
run reg delete 'HKCU\Control Panel\Desktop' /v LogPixels /f >/dev/null 2>&1 || true
# A picture that is off fails the test at its end, after the steps that do not depend on it.

step "Installing $version over itself interactively while the program runs: Cancel, Retry, the Finish page"
run "$check" interactive-upgrade "$(windows_path "$current")"
run "$check" installed "$version"

step "Starting the installed program as Send To does, with two files"
printf 'sand' > "$work/files/beach one.jpg"
printf 'trees' > "$work/files/forest.jpg"
run "$check" sendto "$(windows_path "$work/files/beach one.jpg")" "$(windows_path "$work/files/forest.jpg")"

step "A hung copy: the installer (0.9.0) and the uninstaller stop and change nothing"
run "$check" refused-while-hung "$(windows_path "$older")"
run "$check" installed "$version"

step "The program file held by a process with no window: the silent installer (0.9.0) stops and changes nothing"
run "$check" refused-while-file-held "$(windows_path "$older")"
run "$check" installed "$version"

step "The uninstaller's confirmation page says where the undo logs are kept; Cancel there changes nothing"
run "$check" uninstall-confirm-page
run "$check" installed "$version"

step "Uninstalling silently with the entry's quiet uninstall command"
quiet="$(run reg query 'HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\TamberlyFileDezorur' /v QuietUninstallString \
  | tr -d '\r' | sed -n 's/.*QuietUninstallString[[:space:]]*REG_SZ[[:space:]]*//p')"
echo "$quiet"
uninstaller="$(echo "$quiet" | sed -n 's/^"\(.*\)" \/S$/\1/p')"
[ -n "$uninstaller" ] || { echo "Not a quoted program followed by /S: $quiet"; exit 1; }
run "$uninstaller" /S
# The uninstaller copies itself to the temporary folder and finishes from there: wait for its work.
for tries in $(seq 1 150); do
  [ ! -e "$unix_install_dir" ] && ! run reg query 'HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\TamberlyFileDezorur' \
    >/dev/null 2>&1 && break
  sleep 0.2
done
run "$check" removed
if [ -n "$distorted" ]; then
  echo "The Welcome picture is off at DPI$distorted (above); the screenshots are in $work/screens"; exit 1
fi
echo "Installer check passed."

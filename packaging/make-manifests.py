#!/usr/bin/env python3
"""Writes the package managers' manifests for a release, with its version and the SHA-256 of its files:

  winget/<id>/<version>/  winget's manifest set (schema 1.9.0) for the installer: the version file, the
                          default locale (en-US) and the installer file. A per-user install by the NSIS
                          installer, silent with /S, that upgrades an earlier install in place.
  scoop/tamberly-file-dezorur.json
                          Scoop's manifest for the portable zip: the program on the PATH and a Start menu
                          shortcut.

make-manifests.py <dist folder> <version> <installer> <portable zip> <download address> <homepage>
           <release time: seconds since 1970>
The download address is the folder the two files are published in; their names are appended.
"""
import datetime
import hashlib
import json
import pathlib
import sys

import yaml

PACKAGE_ID = "Tamberly.TamberlyFileDezorur"
PRODUCT = "Tamberly File Dezorur"
PUBLISHER = "Tamberly Software"
PROGRAM = "Tamberly File Dezorur.exe"
# The installer's entry in Apps (UNINSTALL_KEY in packaging/Installer.nsi): how winget finds an install.
UNINSTALL_KEY_NAME = "TamberlyFileDezorur"
SHORT_DESCRIPTION = "Renames many files at once by one naming template, with a live preview and Undo Last."
DESCRIPTION = ("A native Windows tool that renames many files at once by one naming template, with a live "
               "preview that marks every entry that cannot be renamed, a two-pass rename that never "
               "overwrites and rolls back on any failure, and an undo log with Undo Last.")
LICENSE = "Freeware"
WINGET_SCHEMA = "1.9.0"


def sha256(path):
    digest = hashlib.sha256()
    with open(path, "rb") as file:
        for block in iter(lambda: file.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest()


def write_yaml(path, kind, fields):
    header = f"# yaml-language-server: $schema=https://aka.ms/winget-manifest.{kind}.{WINGET_SCHEMA}.schema.json\n\n"
    path.write_text(header + yaml.safe_dump(fields, sort_keys=False, allow_unicode=True, width=1000),
                    encoding="utf-8", newline="\n")


def main(dist, version, installer, portable, download, homepage, release_time):
    dist, installer, portable = pathlib.Path(dist), pathlib.Path(installer), pathlib.Path(portable)
    download = download.rstrip("/")
    release_date = datetime.datetime.fromtimestamp(int(release_time), datetime.timezone.utc).date().isoformat()
    common = {"PackageIdentifier": PACKAGE_ID, "PackageVersion": version}

    winget = dist / "winget" / PACKAGE_ID / version
    winget.mkdir(parents=True, exist_ok=True)
    write_yaml(winget / f"{PACKAGE_ID}.yaml", "version", {
        **common, "DefaultLocale": "en-US", "ManifestType": "version", "ManifestVersion": WINGET_SCHEMA})
    write_yaml(winget / f"{PACKAGE_ID}.locale.en-US.yaml", "defaultLocale", {
        **common, "PackageLocale": "en-US", "Publisher": PUBLISHER, "PackageName": PRODUCT,
        "PackageUrl": homepage, "License": LICENSE, "ShortDescription": SHORT_DESCRIPTION,
        "Description": DESCRIPTION, "Moniker": "dezorur", "Tags": ["rename", "batch-rename", "files", "undo"],
        "ManifestType": "defaultLocale", "ManifestVersion": WINGET_SCHEMA})
    write_yaml(winget / f"{PACKAGE_ID}.installer.yaml", "installer", {
        **common,
        "MinimumOSVersion": "6.1.7601",
        "InstallerType": "nullsoft",
        "Scope": "user",
        "InstallModes": ["interactive", "silent", "silentWithProgress"],
        "InstallerSwitches": {"Silent": "/S", "SilentWithProgress": "/S"},
        # Installing over an earlier version replaces it in place; no uninstall first.
        "UpgradeBehavior": "install",
        "ElevationRequirement": "elevationProhibited",
        "ProductCode": UNINSTALL_KEY_NAME,
        "ReleaseDate": release_date,
        "AppsAndFeaturesEntries": [{"DisplayName": PRODUCT, "Publisher": PUBLISHER, "DisplayVersion": version,
                                    "ProductCode": UNINSTALL_KEY_NAME}],
        "Installers": [{"Architecture": "x64", "InstallerUrl": f"{download}/{installer.name}",
                        "InstallerSha256": sha256(installer).upper()}],
        "ManifestType": "installer", "ManifestVersion": WINGET_SCHEMA})

    scoop = dist / "scoop"
    scoop.mkdir(parents=True, exist_ok=True)
    manifest = {
        "version": version,
        "description": SHORT_DESCRIPTION,
        "homepage": homepage,
        "license": LICENSE,
        "architecture": {"64bit": {"url": f"{download}/{portable.name}", "hash": sha256(portable)}},
        "bin": PROGRAM,
        "shortcuts": [[PROGRAM, PRODUCT]],
    }
    (scoop / "tamberly-file-dezorur.json").write_text(json.dumps(manifest, indent=4) + "\n", encoding="utf-8",
                                                      newline="\n")
    print(winget)
    print(scoop / "tamberly-file-dezorur.json")


if __name__ == "__main__":
    if len(sys.argv) != 8:
        sys.exit(__doc__)
    main(*sys.argv[1:])

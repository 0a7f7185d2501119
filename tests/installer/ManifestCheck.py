#!/usr/bin/env python3
"""Checks the package managers' manifests that scripts/package.sh wrote into a dist folder: each one
against its published schema (copies in packaging/schemas), and against the release beside it: version,
download addresses, SHA-256 of the installer and the zip, the installer's kind, scope, silent switch and
upgrade, the program and shortcut of the zip. Then it checks that it would notice faults: each row of a
table breaks one thing in a copy of the manifests, and the check must name it.

ManifestCheck.py <dist folder> <schemas folder> <version> <download address>
"""
import copy
import hashlib
import json
import pathlib
import sys
import zipfile

import jsonschema
import yaml

PACKAGE_ID = "Tamberly.TamberlyFileDezorur"
WINGET_KINDS = {"version": "", "defaultLocale": ".locale.en-US", "installer": ".installer"}


def sha256(path):
    return hashlib.sha256(path.read_bytes()).hexdigest()


def load_manifests(dist, version):
    """{kind: content} for the three winget files and Scoop's."""
    folder = dist / "winget" / PACKAGE_ID / version
    found = {kind: yaml.safe_load((folder / f"{PACKAGE_ID}{suffix}.yaml").read_text(encoding="utf-8"))
             for kind, suffix in WINGET_KINDS.items()}
    found["scoop"] = json.loads((dist / "scoop" / "tamberly-file-dezorur.json").read_text(encoding="utf-8"))
    return found


def expect(failures, what, actual, expected):
    if actual != expected:
        failures.append(f"{what}: expected {expected!r}, actual {actual!r}")


def check(manifests, schemas, dist, version, download):
    """The faults found, as sentences."""
    failures = []
    for kind, content in manifests.items():
        name = "scoop.schema.json" if kind == "scoop" else f"manifest.{kind}.1.9.0.json"
        schema = json.loads((schemas / name).read_text(encoding="utf-8"))
        validator = jsonschema.validators.validator_for(schema)(schema)
        for error in validator.iter_errors(content):
            failures.append(f"{kind} manifest against {name}: {error.message} at {list(error.absolute_path)}")

    installer = dist / f"Tamberly-File-Dezorur-{version}-setup.exe"
    portable = dist / f"Tamberly-File-Dezorur-{version}-portable.zip"
    for kind in WINGET_KINDS:
        expect(failures, f"{kind}: PackageIdentifier", manifests[kind].get("PackageIdentifier"), PACKAGE_ID)
        expect(failures, f"{kind}: PackageVersion", manifests[kind].get("PackageVersion"), version)
        expect(failures, f"{kind}: ManifestType", manifests[kind].get("ManifestType"), kind)
    winget = manifests["installer"]
    for field, expected in [("InstallerType", "nullsoft"), ("Scope", "user"), ("UpgradeBehavior", "install"),
                            ("InstallerSwitches", {"Silent": "/S", "SilentWithProgress": "/S"})]:
        expect(failures, f"installer: {field}", winget.get(field), expected)
    entries = winget.get("Installers") or [{}]
    expect(failures, "installer: number of installers", len(entries), 1)
    expect(failures, "installer: InstallerUrl", entries[0].get("InstallerUrl"), f"{download}/{installer.name}")
    expect(failures, "installer: InstallerSha256 of the setup exe in dist",
           str(entries[0].get("InstallerSha256")).lower(), sha256(installer))

    scoop = manifests["scoop"]
    expect(failures, "scoop: version", scoop.get("version"), version)
    build = scoop.get("architecture", {}).get("64bit", {})
    expect(failures, "scoop: url", build.get("url"), f"{download}/{portable.name}")
    expect(failures, "scoop: hash of the zip in dist", build.get("hash"), sha256(portable))
    names = zipfile.ZipFile(portable).namelist()
    program = "Tamberly File Dezorur.exe"
    expect(failures, "scoop: bin", scoop.get("bin"), program)
    expect(failures, "scoop: shortcuts", scoop.get("shortcuts"), [[program, "Tamberly File Dezorur"]])
    for path in [scoop.get("bin")] + [shortcut[0] for shortcut in scoop.get("shortcuts", [])]:
        if path not in names:
            failures.append(f"scoop: {path!r} is not in the zip, which holds {names}")
    return failures


def set_field(kind, path, value):
    """A fault: one field of one manifest set to value (None removes it); path is a list of keys."""
    def apply(manifests):
        node = manifests[kind]
        for key in path[:-1]:
            node = node[key]
        if value is None:
            del node[path[-1]]
        else:
            node[path[-1]] = value
    return apply


# Each fault, and a piece of the sentence that must name it.
FAULTS = [
    ("the installer's hash of another file", set_field("installer", ["Installers", 0, "InstallerSha256"], "A" * 64),
     "InstallerSha256 of the setup exe"),
    ("an installer type winget does not know", set_field("installer", ["InstallerType"], "nsis"), "'nsis' is not one of"),
    ("a machine-wide scope", set_field("installer", ["Scope"], "machine"), "installer: Scope"),
    ("no silent switch", set_field("installer", ["InstallerSwitches"], {}), "installer: InstallerSwitches"),
    ("uninstalling before an upgrade", set_field("installer", ["UpgradeBehavior"], "uninstallPrevious"),
     "installer: UpgradeBehavior"),
    ("no license in the default locale", set_field("defaultLocale", ["License"], None), "'License' is a required"),
    ("another version in the version file", set_field("version", ["PackageVersion"], "9.9.9"), "version: PackageVersion"),
    ("the zip's hash of another file", set_field("scoop", ["architecture", "64bit", "hash"], "0" * 64),
     "hash of the zip"),
    ("a field Scoop does not know", set_field("scoop", ["binary"], "x.exe"), "Additional properties"),
    ("a program the zip does not hold", set_field("scoop", ["bin"], "Dezorur.exe"), "is not in the zip"),
    ("another download address", set_field("scoop", ["architecture", "64bit", "url"], "https://elsewhere.example/a.zip"),
     "scoop: url"),
]


def main(dist, schemas, version, download):
    dist, schemas = pathlib.Path(dist), pathlib.Path(schemas)
    manifests = load_manifests(dist, version)
    failures = check(manifests, schemas, dist, version, download)
    for name, fault, sign in FAULTS:
        broken = copy.deepcopy(manifests)
        fault(broken)
        found = check(broken, schemas, dist, version, download)
        if not any(sign in sentence for sentence in found):
            failures.append(f"The check misses {name}: expected a fault naming {sign!r}, found {found}")
    if failures:
        sys.exit("\n".join(failures))
    print(f"The manifests match the schemas and the release; {len(FAULTS)} kinds of fault are caught.")


if __name__ == "__main__":
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    main(*sys.argv[1:])

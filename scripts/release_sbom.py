#!/usr/bin/env python3
"""Writes the SPDX 2.3 SBOM (JSON) of a release on stdout; run by
scripts/release.sh, which passes what it knows.

Components: Quintera itself (version, commit, SHA-256 of the committed
source as `git archive` gives it) and the amalgamation the engine is
compiled from, as fetched (version, the npm tarball it comes from and its
SHA-256, the SHA-256 of sqlite3.c and sqlite3.h, checked against the
build's copies): the official SQLite, or SQLite3 Multiple Ciphers and the
SQLite it carries. Artifacts:
every file in dist/ with its checksums, each file it holds (unpacked into
--unpacked/<artifact>/) and which components it is built from.

The same arguments and files give the same text: nothing is random, the
creation time is the commit's, lists are sorted.
"""
import argparse
import datetime
import hashlib
import json
import os
import sys


def digest(path, algorithm):
    h = hashlib.new(algorithm)
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            h.update(block)
    return h.hexdigest()


def checksums(path):
    return [
        {"algorithm": "SHA1", "checksumValue": digest(path, "sha1")},
        {"algorithm": "SHA256", "checksumValue": digest(path, "sha256")},
    ]


def spdx_id(text):
    return "".join(c if c.isalnum() or c in ".-" else "-" for c in text)


def main():
    p = argparse.ArgumentParser()
    for name in ("version", "commit", "epoch", "source-sha256", "sqlite-version",
                 "sqlite-package", "sqlite-tarball", "sqlite-tarball-sha256",
                 "sqlite-c", "sqlite-h", "sqlite-c-sha256", "sqlite-h-sha256",
                 "notices", "dist", "unpacked"):
        p.add_argument("--" + name, required=True)
    # Given when the engine's amalgamation is SQLite3 Multiple Ciphers (its
    # version); --sqlite-version is then the SQLite it carries.
    p.add_argument("--cipher-version")
    a = p.parse_args()

    # The amalgamation the build compiled must be the one the fetch records.
    for path, expected in ((a.sqlite_c, a.sqlite_c_sha256), (a.sqlite_h, a.sqlite_h_sha256)):
        actual = digest(path, "sha256")
        if actual != expected:
            sys.exit(f"release_sbom: {path} has SHA-256 {actual}, fetched as {expected}")

    licences = {}
    with open(a.notices, encoding="utf-8") as f:
        for line in f:
            if line.startswith("#") or "|" not in line:
                continue
            fields = line.rstrip("\n").split("|")
            licences[fields[0]] = (fields[2], fields[4])

    created = datetime.datetime.fromtimestamp(int(a.epoch), datetime.timezone.utc)
    npm_name, npm_version = a.sqlite_package.rsplit("@", 1)
    quintera_licence, quintera_copyright = licences.get("Quintera", ("NOASSERTION", "NOASSERTION"))
    sqlite_licence, _ = licences.get("SQLite", ("NOASSERTION", "NOASSERTION"))
    components = [
        {
            "SPDXID": "SPDXRef-Package-Quintera",
            "name": "Quintera",
            "versionInfo": a.version,
            "supplier": "Organization: Quintera developers",
            "downloadLocation": "NOASSERTION",
            "sourceInfo": f"git commit {a.commit}; the checksum is that of "
                          f"git archive --format=tar --prefix=quintera-{a.version}/ {a.commit}",
            "checksums": [{"algorithm": "SHA256", "checksumValue": a.source_sha256}],
            "filesAnalyzed": False,
            "licenseConcluded": quintera_licence,
            "licenseDeclared": quintera_licence,
            "copyrightText": "Copyright (c) " + quintera_copyright,
            "primaryPackagePurpose": "SOURCE",
        },
    ]
    fetched = {
        "downloadLocation": f"https://registry.npmjs.org/{npm_name}/-/{a.sqlite_tarball}",
        "checksums": [{"algorithm": "SHA256", "checksumValue": a.sqlite_tarball_sha256}],
        "sourceInfo": f"the amalgamation in deps/sqlite3/ of the npm package "
                      f"{a.sqlite_package}: sqlite3.c SHA-256 {a.sqlite_c_sha256}, "
                      f"sqlite3.h SHA-256 {a.sqlite_h_sha256}; the checksum is the tarball's",
    }
    sqlite = {
        "SPDXID": "SPDXRef-Package-SQLite",
        "name": "SQLite",
        "versionInfo": a.sqlite_version,
        "supplier": "Organization: SQLite developers",
        "filesAnalyzed": False,
        "licenseConcluded": sqlite_licence,
        "licenseDeclared": sqlite_licence,
        "copyrightText": "NONE",
        "primaryPackagePurpose": "SOURCE",
    }
    engine_sources = ["SPDXRef-Package-SQLite"]
    if a.cipher_version:
        cipher_licence, cipher_copyright = licences.get(
            "SQLite3MultipleCiphers", ("NOASSERTION", "NOASSERTION"))
        components.append(dict({
            "SPDXID": "SPDXRef-Package-SQLite3MultipleCiphers",
            "name": "SQLite3 Multiple Ciphers",
            "versionInfo": a.cipher_version,
            "supplier": "Organization: SQLite3 Multiple Ciphers developers",
            "filesAnalyzed": False,
            "licenseConcluded": cipher_licence,
            "licenseDeclared": cipher_licence,
            "copyrightText": cipher_copyright if cipher_copyright == "NOASSERTION"
                             else "Copyright (c) " + cipher_copyright,
            "primaryPackagePurpose": "SOURCE",
        }, **fetched))
        # The SQLite it carries, inside that amalgamation.
        sqlite["downloadLocation"] = "NOASSERTION"
        sqlite["sourceInfo"] = f"SQLite {a.sqlite_version} as SQLite3 Multiple Ciphers " \
                               f"{a.cipher_version} carries it in its amalgamation"
        components.append(sqlite)
        engine_sources.insert(0, "SPDXRef-Package-SQLite3MultipleCiphers")
    else:
        components.append(dict(sqlite, **fetched))

    packages, files = [], []
    relationships = []
    for n, artifact in enumerate(sorted(os.listdir(a.dist)), 1):
        path = os.path.join(a.dist, artifact)
        if not os.path.isfile(path) or artifact == "SHA256SUMS" or artifact.endswith(".spdx.json"):
            continue
        artifact_id = "SPDXRef-Artifact-" + spdx_id(artifact)
        root = os.path.join(a.unpacked, artifact)
        held = []
        for folder, _, names in os.walk(root):
            for name in names:
                full = os.path.join(folder, name)
                if os.path.isfile(full) and not os.path.islink(full):
                    held.append(os.path.relpath(full, root))
        held.sort()
        sha1s = []
        # The library's debug-symbol package holds the engine's debug file;
        # the cluster tools' does not (they carry no SQLite).
        builds_engine = (artifact.endswith(".ddeb")
                         and not artifact.startswith("quintera-cluster"))
        for m, rel in enumerate(held, 1):
            full = os.path.join(root, rel)
            sums = checksums(full)
            sha1s.append(sums[0]["checksumValue"])
            file_id = f"SPDXRef-File-{n}-{m}"
            files.append({
                "SPDXID": file_id,
                "fileName": "./" + rel,
                "checksums": sums,
                "licenseConcluded": "NOASSERTION",
                "copyrightText": "NOASSERTION",
            })
            relationships.append({"spdxElementId": artifact_id,
                                  "relationshipType": "CONTAINS",
                                  "relatedSpdxElement": file_id})
            if os.path.basename(rel) in ("SQLite3VB.dll", "libSQLite3VB.so"):
                builds_engine = True
        verification = hashlib.sha1("".join(sorted(sha1s)).encode()).hexdigest()
        packages.append({
            "SPDXID": artifact_id,
            "name": artifact,
            "packageFileName": artifact,
            "versionInfo": a.version,
            "supplier": "Organization: Quintera developers",
            "downloadLocation": "NOASSERTION",
            "checksums": checksums(path),
            "filesAnalyzed": True,
            "packageVerificationCode": {"packageVerificationCodeValue": verification},
            "licenseConcluded": "NOASSERTION",
            "licenseDeclared": "NOASSERTION",
            "copyrightText": "NOASSERTION",
            "primaryPackagePurpose": "ARCHIVE" if artifact.endswith(".zip") else "INSTALL",
        })
        relationships.insert(0, {"spdxElementId": "SPDXRef-DOCUMENT",
                                 "relationshipType": "DESCRIBES",
                                 "relatedSpdxElement": artifact_id})
        relationships.append({"spdxElementId": artifact_id,
                              "relationshipType": "GENERATED_FROM",
                              "relatedSpdxElement": "SPDXRef-Package-Quintera"})
        if builds_engine:
            for source in engine_sources:
                relationships.append({"spdxElementId": artifact_id,
                                      "relationshipType": "GENERATED_FROM",
                                      "relatedSpdxElement": source})

    if a.cipher_version:
        relationships.append({"spdxElementId": "SPDXRef-Package-SQLite3MultipleCiphers",
                              "relationshipType": "CONTAINS",
                              "relatedSpdxElement": "SPDXRef-Package-SQLite"})
    document = {
        "spdxVersion": "SPDX-2.3",
        "dataLicense": "CC0-1.0",
        "SPDXID": "SPDXRef-DOCUMENT",
        "name": f"Quintera-{a.version}",
        "documentNamespace": f"https://quintera.dev/spdx/quintera-{a.version}-{a.commit}",
        "creationInfo": {
            "created": created.strftime("%Y-%m-%dT%H:%M:%SZ"),
            "creators": ["Organization: Quintera developers", "Tool: scripts/release.sh"],
        },
        "packages": components + packages,
        "files": files,
        "relationships": relationships,
    }
    json.dump(document, sys.stdout, indent=2, ensure_ascii=False)
    sys.stdout.write("\n")


if __name__ == "__main__":
    main()

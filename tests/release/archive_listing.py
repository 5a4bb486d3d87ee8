#!/usr/bin/env python3
"""Prints one line per entry of a release archive (.zip or .tar.gz), in the archive's own order:
"<mode> <uid>/<gid> <time, seconds since 1970 UTC> <name>" (folders end in "/"), so two archives'
fixed parts can be compared as text."""
import calendar
import sys
import tarfile
import zipfile

path = sys.argv[1]
if path.endswith(".zip"):
    with zipfile.ZipFile(path) as archive:
        for info in archive.infolist():
            mode = (info.external_attr >> 16) & 0o7777
            seconds = calendar.timegm(info.date_time + (0, 0, 0))
            # A zip entry holds an owner only in an extra field, which a fixed archive leaves out.
            owner = "extra" if info.extra else "-/-"
            print(f"{mode:04o} {owner} {seconds} {info.filename}")
else:
    with tarfile.open(path, "r:gz") as archive:
        for member in archive.getmembers():
            name = member.name + ("/" if member.isdir() else "")
            print(f"{member.mode:04o} {member.uid}/{member.gid} {member.mtime} {name}")

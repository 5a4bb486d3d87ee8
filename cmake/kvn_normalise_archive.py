#!/usr/bin/env python3
"""Rewrites a release archive so that two builds of one commit give the same bytes: entries in byte
order of their names, every entry bearing one time (the first argument after the archive, seconds
since 1970, UTC), owner and group 0 ("root"), folders 0755, files 0755 when any execute bit was set
and 0644 otherwise, and no extra fields (zip) or archive time and name (gzip).

    kvn_normalise_archive.py <archive.zip|archive.tar.gz> <seconds since 1970>
"""
import gzip
import io
import os
import stat
import sys
import tarfile
import time
import zipfile

ZIP_EARLIEST = 315532800  # 1980-01-01T00:00:00Z: a zip time cannot be earlier


def normal_mode(is_folder, mode):
    if is_folder or mode & 0o111:
        return 0o755
    return 0o644


def read_zip(path):
    entries = []
    with zipfile.ZipFile(path) as archive:
        for info in archive.infolist():
            mode = (info.external_attr >> 16) & 0o7777
            if info.is_dir():
                entries.append((info.filename.rstrip("/") + "/", True, mode, b""))
            else:
                entries.append((info.filename, False, mode, archive.read(info)))
    return entries


def read_tar(path):
    entries = []
    with tarfile.open(path, "r:gz") as archive:
        for member in archive.getmembers():
            if member.isdir():
                entries.append((member.name.rstrip("/") + "/", True, member.mode, b""))
            elif member.isfile():
                entries.append((member.name, False, member.mode, archive.extractfile(member).read()))
            else:
                sys.exit(f"{path}: {member.name}: only files and folders belong in a release archive")
    return entries


def write_zip(out, entries, epoch):
    stamp = time.gmtime(max(epoch, ZIP_EARLIEST))[:6]
    with zipfile.ZipFile(out, "w") as archive:
        for name, is_folder, mode, data in entries:
            info = zipfile.ZipInfo(name, date_time=stamp)
            info.create_system = 3  # Unix, so the modes below are read
            kind = stat.S_IFDIR if is_folder else stat.S_IFREG
            info.external_attr = (kind | normal_mode(is_folder, mode)) << 16
            if is_folder:
                info.external_attr |= 0x10  # the MS-DOS folder attribute
                archive.writestr(info, b"", compress_type=zipfile.ZIP_STORED)
            else:
                archive.writestr(info, data, compress_type=zipfile.ZIP_DEFLATED, compresslevel=9)


def write_tar_gz(out, entries, epoch):
    with gzip.GzipFile(filename="", mode="wb", fileobj=out, mtime=0, compresslevel=9) as packed:
        with tarfile.open(fileobj=packed, mode="w", format=tarfile.PAX_FORMAT) as archive:
            for name, is_folder, mode, data in entries:
                info = tarfile.TarInfo(name.rstrip("/"))
                info.type = tarfile.DIRTYPE if is_folder else tarfile.REGTYPE
                info.mode = normal_mode(is_folder, mode)
                info.mtime = epoch
                info.uid = info.gid = 0
                info.uname = info.gname = "root"
                info.size = len(data)
                archive.addfile(info, io.BytesIO(data) if not is_folder else None)


def main():
    if len(sys.argv) != 3 or not sys.argv[2].isdigit():
        sys.exit(__doc__)
    path, epoch = sys.argv[1], int(sys.argv[2])
    if path.endswith(".zip"):
        entries, write = read_zip(path), write_zip
    elif path.endswith(".tar.gz"):
        entries, write = read_tar(path), write_tar_gz
    else:
        sys.exit(f"{path}: neither .zip nor .tar.gz")
    names = [entry[0] for entry in entries]
    if len(set(names)) != len(names):
        sys.exit(f"{path}: an entry appears twice")
    entries.sort(key=lambda entry: entry[0].encode("utf-8"))
    part = path + ".part"
    with open(part, "wb") as out:
        write(out, entries, epoch)
    os.replace(part, path)


if __name__ == "__main__":
    main()

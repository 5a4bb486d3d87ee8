#!/usr/bin/python
# Runs the Korvane deployment tool unattended on a POSIX host and tells Ansible whether the target
# changed. (Windows hosts run kvn_deploy.ps1 beside this file: Ansible picks it for them.)

DOCUMENTATION = r"""
module: kvn_deploy
short_description: Deploy the Korvane driver into an application's folder with the deployment tool
description:
  - With I(step=prepare), makes the host's tool folder match the controller's I(manifest): makes
    the missing folders, removes from its files/ folder what the manifest does not hold (so a file
    dropped from a new payload is not deployed again), and returns in C(outdated) the files to copy
    (missing, or other bytes than the manifest's SHA-1). Never reports changed.
  - With I(step=deploy), runs C(<tool> -edition <edition> -target <target>) with no standard input.
    Reports changed only when something the deployment places in the target changed: a payload
    path's kind, content, permission bits, owner or link target (and what the link leads to),
    compared before and after the run. The tool rewrites every file on each run, so times of
    writing are not compared. Fails with the tool's own message when the tool ends with a status
    other than 0.
options:
  tool: {description: The executable on the host, beside its files/ folder., type: path, required: true}
  step: {description: What to do., type: str, choices: [prepare, deploy], default: deploy}
  manifest:
    description: For I(step=prepare), the controller's tool folder, path (relative to that folder,
      with forward slashes) to SHA-1 of the file, or "" for a folder.
    type: dict
  target: {description: The target folder (I(step=deploy))., type: str}
  edition: {description: The edition to deploy., type: str, default: unicode}
"""

import hashlib
import os
import shutil
import stat
import subprocess

from ansible.module_utils.basic import AnsibleModule

# The tool's exit statuses, as its README lists them.
STATUS = {1: "payload check failed", 2: "command line refused", 3: "deployment failed",
          4: "interface could not run"}


def payload_entries(edition_dir):
    """Every path under the edition folder, relative to it, in a fixed order."""
    found = []
    for folder, dirs, files in os.walk(edition_dir):
        dirs.sort()
        for name in dirs + sorted(files):
            found.append(os.path.relpath(os.path.join(folder, name), edition_dir))
    return found


def describe(path, follow=False):
    """What matters of one target entry: kind, bits, owner and content; for a link, where it points
    and what is there (the tool writes through a link, and the application reads through it)."""
    try:
        info = os.stat(path) if follow else os.lstat(path)
    except (FileNotFoundError, NotADirectoryError):
        return ("missing",)
    owner = (stat.S_IMODE(info.st_mode), info.st_uid, info.st_gid)
    if stat.S_ISLNK(info.st_mode):
        return ("link", os.readlink(path), info.st_uid, info.st_gid) + describe(path, follow=True)
    if stat.S_ISDIR(info.st_mode):
        return ("folder",) + owner
    if stat.S_ISREG(info.st_mode):
        digest = hashlib.sha256()
        with open(path, "rb") as content:
            for block in iter(lambda: content.read(1 << 20), b""):
                digest.update(block)
        return ("file", digest.hexdigest()) + owner
    return ("other", stat.S_IFMT(info.st_mode)) + owner


def snapshot(target, entries):
    return {entry: describe(os.path.join(target, entry)) for entry in entries}


def sha1(path):
    digest = hashlib.sha1()
    with open(path, "rb") as content:
        for block in iter(lambda: content.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest()


def prepare(tool_dir, manifest):
    """Makes tool_dir match the manifest but for file contents; returns (outdated, removed)."""
    wanted = {os.path.normpath(path): checksum for path, checksum in manifest.items()}
    removed = []
    # What the controller no longer holds, or holds as the other kind (file or folder), goes.
    for folder, dirs, files in os.walk(os.path.join(tool_dir, "files")):
        for name in sorted(dirs + files):
            path = os.path.join(folder, name)
            relative = os.path.relpath(path, tool_dir)
            is_folder = os.path.isdir(path) and not os.path.islink(path)
            if relative in wanted and (wanted[relative] == "") == is_folder:
                continue
            if is_folder:
                shutil.rmtree(path)
                dirs.remove(name)
            else:
                os.unlink(path)
            removed.append(relative)
    outdated = []
    for path, checksum in sorted(wanted.items()):
        full = os.path.join(tool_dir, path)
        if not checksum:
            os.makedirs(full, exist_ok=True)
        elif not os.path.isfile(full) or os.path.islink(full) or sha1(full) != checksum:
            os.makedirs(os.path.dirname(full), exist_ok=True)
            outdated.append(path.replace(os.sep, "/"))
    return outdated, removed


def tool_message(stdout, stderr):
    """The tool's own words: its standard error up to the usage text, or its last output line."""
    lines = []
    for line in stderr.splitlines():
        if line.startswith("Usage of "):
            break
        lines.append(line)
    message = "\n".join(lines).strip()
    if not message:
        rest = stdout.strip().splitlines()
        message = rest[-1] if rest else ""
    return message


def deploy(module, tool, target, edition):
    entries = payload_entries(os.path.join(os.path.dirname(tool), "files", "x64", edition))
    before = snapshot(target, entries)
    run = subprocess.run([tool, "-edition", edition, "-target", target], stdin=subprocess.DEVNULL,
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=False)
    stdout = run.stdout.decode("utf-8", "replace")
    stderr = run.stderr.decode("utf-8", "replace")
    after = snapshot(target, entries)
    changed_paths = [entry for entry in entries if before[entry] != after[entry]]

    result = dict(changed=bool(changed_paths), changed_paths=changed_paths, rc=run.returncode,
                  stdout=stdout, stderr=stderr)
    if run.returncode != 0:
        status = STATUS.get(run.returncode, "ended by a signal" if run.returncode < 0 else "failed")
        module.fail_json(msg=tool_message(stdout, stderr), status=status, **result)
    module.exit_json(**result)


def main():
    module = AnsibleModule(
        argument_spec=dict(
            tool=dict(type="path", required=True),
            step=dict(type="str", choices=["prepare", "deploy"], default="deploy"),
            manifest=dict(type="dict"),
            target=dict(type="str"),
            edition=dict(type="str", default="unicode"),
        ),
        required_if=[("step", "prepare", ["manifest"]), ("step", "deploy", ["target"])],
        supports_check_mode=False,
    )
    tool = module.params["tool"]
    if module.params["step"] == "prepare":
        outdated, removed = prepare(os.path.dirname(tool), module.params["manifest"])
        module.exit_json(changed=False, outdated=outdated, removed=removed)
    deploy(module, tool, module.params["target"], module.params["edition"])


if __name__ == "__main__":
    main()

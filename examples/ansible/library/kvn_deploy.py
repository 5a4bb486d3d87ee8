#!/usr/bin/python
# Runs the Korvane deployment tool unattended on a POSIX host and tells Ansible whether the target
# changed. (Windows hosts run kvn_deploy.ps1 beside this file: Ansible picks it for them.)

DOCUMENTATION = r"""
module: kvn_deploy
short_description: Deploy the Korvane driver into an application's folder with the deployment tool
description:
  - Runs C(<tool> -edition <edition> -target <target>) with no standard input.
  - Reports changed only when something the deployment places in the target changed: a payload
    path's type, content, permission bits, owner or link target (and what the link leads to),
    compared before and after the run.
    The tool rewrites every file on each run, so times of writing are not compared.
  - Fails with the tool's own message when the tool ends with a status other than 0.
  - Before the run, removes from the payload folder beside the tool what the controller's payload
    no longer holds (O(payload)), so a file dropped from a new payload is not deployed again.
options:
  tool: {description: The executable, beside its files/ folder., type: path, required: true}
  target: {description: The target folder., type: str, required: true}
  edition: {description: The edition to deploy., type: str, default: unicode}
  payload:
    description: Every path under the controller's files/ folder, relative to it; when given, other
      entries under the host's files/ folder are removed before the run.
    type: list
    elements: str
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


def prune_payload(files_dir, keep):
    """Removes what lies under files_dir but not in keep (paths relative to files_dir)."""
    removed = []
    keep = {os.path.normpath(path) for path in keep}
    for folder, dirs, files in os.walk(files_dir, topdown=True):
        for name in sorted(dirs + files):
            path = os.path.join(folder, name)
            relative = os.path.relpath(path, files_dir)
            if relative in keep:
                continue
            if os.path.isdir(path) and not os.path.islink(path):
                shutil.rmtree(path)
                dirs.remove(name)
            else:
                os.unlink(path)
            removed.append(relative)
    return removed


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


def main():
    module = AnsibleModule(
        argument_spec=dict(
            tool=dict(type="path", required=True),
            target=dict(type="str", required=True),
            edition=dict(type="str", default="unicode"),
            payload=dict(type="list", elements="str"),
        ),
        supports_check_mode=False,
    )
    tool, target, edition = (module.params[name] for name in ("tool", "target", "edition"))
    files_dir = os.path.join(os.path.dirname(tool), "files")

    removed = []
    if module.params["payload"] is not None:
        removed = prune_payload(files_dir, module.params["payload"])
    entries = payload_entries(os.path.join(files_dir, "x64", edition))

    before = snapshot(target, entries)
    run = subprocess.run([tool, "-edition", edition, "-target", target], stdin=subprocess.DEVNULL,
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=False)
    stdout = run.stdout.decode("utf-8", "replace")
    stderr = run.stderr.decode("utf-8", "replace")
    after = snapshot(target, entries)
    changed_paths = [entry for entry in entries if before[entry] != after[entry]]

    result = dict(changed=bool(changed_paths), changed_paths=changed_paths, rc=run.returncode,
                  stdout=stdout, stderr=stderr, payload_removed=removed)
    if run.returncode != 0:
        status = STATUS.get(run.returncode, "ended by a signal" if run.returncode < 0 else "failed")
        module.fail_json(msg=tool_message(stdout, stderr), status=status, **result)
    module.exit_json(**result)


if __name__ == "__main__":
    main()

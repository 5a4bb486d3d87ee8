#!/usr/bin/python
# Runs the Korvane deployment tool unattended on a POSIX host and tells Ansible what changed.
# (Windows hosts run kvn_deploy.ps1 beside this file: Ansible picks it for them.)

DOCUMENTATION = r"""
module: kvn_deploy
short_description: Deploy the Korvane driver into an application's folder with the deployment tool
description:
  - Keeps the deployment tool on a host in a folder of its own (I(host_dir)), one release archive
    unpacked per release, and runs it unattended into a target folder.
  - I(step=inspect) runs on the controller (C(delegate_to localhost)) and reads a release archive
    (C(.tar.gz) or C(.zip)) - its SHA-256, checked against the C(SHA256SUMS) published beside it
    when there is one, its release name and version, and its payload - for the other steps.
  - I(step=prepare) makes I(host_dir) the tool's own (a marker file in it) when it is new or empty,
    and refuses a folder that holds anything else, naming what is in the way; nothing is removed.
    Returns in C(present) whether the release is already unpacked there, so the archive is sent
    only when it is not.
  - I(step=deploy), with the host folder's lock held (plays sharing one host folder go one after
    the other), checks the received archive against I(sha256), unpacks it into
    C(releases/<release>) and makes it the current release, keeping the one before for
    I(step=rollback); then runs C(<tool> -edition <edition> -target <target>) with no standard
    input. Reports changed when the host folder changed (C(tool_changes)) or something the
    deployment places in the target changed (C(changed_paths)) - a payload path's kind, content,
    permission bits, owner or link target, compared before and after the run.
  - I(step=rollback) makes the release kept before the current one current again (run a deploy
    without I(release) after it to deploy its payload).
  - The tool's exit status 5 (it gave up waiting for another deployment into the same target) fails
    with C(retry) true, so a task can retry it with C(until); other failures carry the tool's own
    message. The tool's warnings become Ansible warnings.
  - In check mode nothing is written on the host; the result tells what a real run would change,
    and with C(--diff) shows each changed path before and after.
version_added: "1.0.0"
author: Korvane
options:
  step:
    description: What to do.
    type: str
    choices: [inspect, prepare, deploy, rollback]
    default: deploy
  archive:
    description:
      - For I(step=inspect), the release archive on the controller.
      - For I(step=deploy), the archive received on the host (unused when the release is already
        unpacked).
    type: path
  host_dir:
    description: The host's tool folder (steps prepare, deploy and rollback).
    type: path
  release:
    description:
      - The release's name, as I(step=inspect) returns it. For I(step=deploy), the release to make
        current; left out, the current one is deployed.
    type: str
  sha256:
    description: For I(step=deploy), the archive's SHA-256 as I(step=inspect) returns it.
    type: str
  payload:
    description:
      - For I(step=deploy) in check mode, the payload as I(step=inspect) returns it, what a real run
        would place in the target.
    type: dict
  target:
    description: The target folder (I(step=deploy)).
    type: str
  edition:
    description: The edition to deploy.
    type: str
    default: unicode
  lock_wait:
    description: Seconds to wait for another play holding the host folder before giving up.
    type: int
    default: 600
notes:
  - The host folder and the target need a user who may write there; under C(/opt) that is root
    (C(become) true).
"""

EXAMPLES = r"""
- name: Read the release archive
  kvn_deploy:
    step: inspect
    archive: /srv/releases/kvn_my.deployment.x64-17.2.10434.0-Linux.tar.gz
    edition: unicode
  delegate_to: localhost
  register: kvn_release

- name: Make the host folder the tool's own
  kvn_deploy:
    step: prepare
    host_dir: /opt/korvane/deployment.tool
    release: "{{ kvn_release.release }}"
  register: kvn_host

- name: Send the archive
  ansible.builtin.copy:
    src: "{{ kvn_release.archive }}"
    dest: "/opt/korvane/deployment.tool/incoming/{{ inventory_hostname }}.archive"
    mode: "0600"
  when: not kvn_host.present

- name: Deploy, again while another deployment into the target holds it
  kvn_deploy:
    host_dir: /opt/korvane/deployment.tool
    archive: "/opt/korvane/deployment.tool/incoming/{{ inventory_hostname }}.archive"
    release: "{{ kvn_release.release }}"
    sha256: "{{ kvn_release.sha256 }}"
    payload: "{{ kvn_release.payload }}"
    target: /srv/orders/bin
  register: kvn_deployed
  retries: 5
  delay: 30
  until: kvn_deployed is succeeded or not (kvn_deployed.retry | default(false))

- name: Go back to the release before
  kvn_deploy:
    step: rollback
    host_dir: /opt/korvane/deployment.tool
"""

RETURN = r"""
archive:
  description: The archive read (I(step=inspect)).
  returned: step inspect
  type: str
sha256:
  description: The archive's SHA-256.
  returned: step inspect
  type: str
release:
  description: The release's name (the archive's top folder).
  returned: steps inspect and prepare
  type: str
payload:
  description: Path under the edition folder to its kind, SHA-256, mode and (small text) text.
  returned: step inspect
  type: dict
present:
  description: Whether the release is already unpacked in the host folder.
  returned: step prepare
  type: bool
rc:
  description: The tool's exit status (5 - it gave up waiting for another deployment).
  returned: step deploy, once the tool ran
  type: int
stdout:
  description: The tool's standard output.
  returned: step deploy, once the tool ran
  type: str
stderr:
  description: The tool's standard error.
  returned: step deploy, once the tool ran
  type: str
changed_paths:
  description: The target's paths (under the edition folder's names) that changed, or would.
  returned: step deploy
  type: list
  elements: str
tool_changes:
  description: What changed in the host folder, or would (a release unpacked, made current, removed).
  returned: steps deploy and rollback
  type: list
  elements: str
version:
  description: The release version deployed (the archive's VERSION).
  returned: steps inspect, deploy and rollback
  type: str
previous_version:
  description: The version of the release kept before the current one, where there is one.
  returned: steps deploy and rollback
  type: str
retry:
  description: True when the failure is worth trying again later (another deployment held on).
  returned: on failure
  type: bool
"""

import errno
import fcntl
import hashlib
import json
import os
import re
import shutil
import stat
import subprocess
import tarfile
import time
import zipfile

from ansible.module_utils.basic import AnsibleModule

# The tool's exit statuses, as its README lists them.
STATUS = {1: "payload check failed", 2: "command line refused", 3: "deployment failed",
          4: "interface could not run", 5: "gave up waiting for another deployment"}
RETRY_STATUS = 5
EXECUTABLE = "kvn_my.deployment.x64"
MARKER = ".kvn_host_dir"
MARKER_TEXT = "This folder is kept by the Korvane deployment (kvn_deploy): do not put other files here.\n"
LOCK = ".kvn_lock"
STATE = "state.json"
# Small text files are shown whole in a diff.
TEXT_LIMIT = 16 * 1024


class Refused(Exception):
    """A failure the module words itself: the message says the cause and what to do."""

    def __init__(self, message, retry=False):
        super().__init__(message)
        self.retry = retry


def sha256_of(stream):
    digest = hashlib.sha256()
    for block in iter(lambda: stream.read(1 << 20), b""):
        digest.update(block)
    return digest.hexdigest()


def file_sha256(path):
    with open(path, "rb") as content:
        return sha256_of(content)


def as_text(data):
    """The text of small text content, or None."""
    if len(data) > TEXT_LIMIT or b"\0" in data:
        return None
    try:
        return data.decode("utf-8")
    except UnicodeDecodeError:
        return None


# --- The archive -------------------------------------------------------------------------------

class Archive:
    """The entries of a release archive, .tar.gz or .zip: name -> (kind, mode, link, reader)."""

    def __init__(self, path):
        self.entries = {}
        if path.endswith(".zip"):
            self._zip = zipfile.ZipFile(path)
            for info in self._zip.infolist():
                name = info.filename.rstrip("/")
                kind = "folder" if info.is_dir() else "file"
                mode = (info.external_attr >> 16) & 0o7777 or (0o755 if kind == "folder" else 0o644)
                self.entries[name] = (kind, mode, "", lambda info=info: self._zip.read(info))
        else:
            self._tar = tarfile.open(path, "r:gz")
            for member in self._tar.getmembers():
                if member.isdir():
                    kind = "folder"
                elif member.isfile():
                    kind = "file"
                elif member.issym():
                    kind = "link"
                else:
                    raise Refused("%s holds %s, which is neither a file, a folder nor a link" % (path, member.name))
                self.entries[member.name.rstrip("/")] = (
                    kind, member.mode & 0o7777, member.linkname,
                    lambda member=member: self._tar.extractfile(member).read())
        tops = {name.split("/", 1)[0] for name in self.entries}
        if len(tops) != 1 or any(".." in name.split("/") or name.startswith("/") for name in self.entries):
            raise Refused("%s is not a release archive: its entries do not all lie in one top folder" % path)
        # Nothing is written through a link of the archive's own, wherever it points.
        links = {name for name, entry in self.entries.items() if entry[0] == "link"}
        for name in self.entries:
            parts = name.split("/")
            if any("/".join(parts[:n]) in links for n in range(1, len(parts))):
                raise Refused("%s is not a release archive: %s lies under a link" % (path, name))
        self.top = tops.pop()
        if "%s/%s" % (self.top, EXECUTABLE) not in self.entries and \
                "%s/%s.exe" % (self.top, EXECUTABLE) not in self.entries:
            raise Refused("%s is not a release archive: it holds no %s" % (path, EXECUTABLE))

    def read(self, name):
        return self.entries[name][3]()

    def version(self):
        name = self.top + "/VERSION"
        return self.read(name).decode("utf-8", "replace").strip() if name in self.entries else ""

    def payload(self, edition):
        """Path under the edition folder -> what the target should hold there."""
        prefix = "%s/files/x64/%s/" % (self.top, edition)
        found = {}
        for name, (kind, mode, link, _) in sorted(self.entries.items()):
            if not name.startswith(prefix):
                continue
            entry = {"kind": kind, "mode": "%04o" % mode}
            if kind == "file":
                data = self.read(name)
                entry["sha256"] = hashlib.sha256(data).hexdigest()
                text = as_text(data)
                if text is not None:
                    entry["text"] = text
            elif kind == "link":
                entry["link"] = link
            found[name[len(prefix):]] = entry
        return found

    def unpack(self, into):
        """Writes the top folder's content into `into` (which exists): folders, files, links."""
        prefix = self.top + "/"
        for name, (kind, mode, link, _) in sorted(self.entries.items()):
            if not name.startswith(prefix):
                continue
            path = os.path.join(into, name[len(prefix):])
            if kind == "folder":
                os.makedirs(path, exist_ok=True)
            elif kind == "link":
                os.symlink(link, path)
                continue
            else:
                os.makedirs(os.path.dirname(path), exist_ok=True)
                with open(path, "wb") as out:
                    out.write(self.read(name))
            os.chmod(path, mode)


def published_sum(archive):
    """The archive's line in the SHA256SUMS beside it: its checksum, or None without such a file."""
    sums = os.path.join(os.path.dirname(archive), "SHA256SUMS")
    if not os.path.isfile(sums):
        return None
    with open(sums, encoding="utf-8") as lines:
        for line in lines:
            checksum, _, name = line.rstrip("\n").partition("  ")
            if name == os.path.basename(archive):
                return checksum
    raise Refused("%s does not list %s" % (sums, os.path.basename(archive)))


def inspect(module):
    path = module.params["archive"]
    if not path or not os.path.isfile(path):
        raise Refused("archive %s is not a file: name the release archive (.tar.gz or .zip)" % path)
    with open(path, "rb") as content:
        checksum = sha256_of(content)
    published = published_sum(path)
    if published is not None and published != checksum:
        raise Refused("%s does not match the SHA256SUMS beside it: the archive is damaged or not "
                      "the published one" % path)
    archive = Archive(path)
    edition = module.params["edition"]
    payload = archive.payload(edition)
    if not payload:
        raise Refused("%s holds no payload for the edition %s (files/x64/%s)" % (path, edition, edition))
    module.exit_json(changed=False, archive=path, sha256=checksum, release=archive.top,
                     version=archive.version(), payload=payload)


# --- The host folder ---------------------------------------------------------------------------

class HostFolder:
    """The tool's own folder on the host: marker, lock, releases/, incoming/, state.json."""

    def __init__(self, module):
        self.module = module
        self.path = module.params["host_dir"]
        self.lock_file = None

    def join(self, *names):
        return os.path.join(self.path, *names)

    def claim(self):
        """Refuses a folder that is not the tool's; makes it the tool's when new or empty (not in
        check mode). Returns what it changed."""
        if os.path.lexists(self.path) and not os.path.isdir(self.path):
            raise Refused("kvn_host_dir %s is not a folder: name a folder the tool may keep as its own" % self.path)
        if os.path.isfile(self.join(MARKER)):
            return []
        present = sorted(os.listdir(self.path)) if os.path.isdir(self.path) else []
        foreign = [name for name in present if name != LOCK]
        if foreign:
            shown = ", ".join(foreign[:5]) + (", ..." if len(foreign) > 5 else "")
            raise Refused("kvn_host_dir %s holds files the deployment did not put there (%s): name an "
                          "empty or new folder for kvn_host_dir; nothing was removed" % (self.path, shown))
        if self.module.check_mode:
            return ["would take %s as the tool's folder" % self.path]
        made = not os.path.isdir(self.path)
        os.makedirs(self.path, exist_ok=True)
        self.lock()
        # Checked again with the lock held: another play may have taken it meanwhile.
        if not os.path.isfile(self.join(MARKER)):
            with open(self.join(MARKER), "w", encoding="utf-8") as marker:
                marker.write(MARKER_TEXT)
            return ["%s %s as the tool's folder" % ("made" if made else "took", self.path)]
        return []

    def lock(self):
        """Holds the folder's lock until the process ends; waits for another play that holds it."""
        if self.lock_file is not None:
            return
        self.lock_file = open(self.join(LOCK), "a")
        wait = self.module.params["lock_wait"]
        deadline = time.monotonic() + wait
        while True:
            try:
                fcntl.flock(self.lock_file, fcntl.LOCK_EX | fcntl.LOCK_NB)
                return
            except BlockingIOError:
                if time.monotonic() >= deadline:
                    raise Refused("another play is still deploying from kvn_host_dir %s; gave up waiting "
                                  "after %d s" % (self.path, wait), retry=True)
                time.sleep(0.1)

    def owned(self):
        if not os.path.isfile(self.join(MARKER)):
            raise Refused("kvn_host_dir %s is not the tool's folder yet: run the prepare step first" % self.path)

    def state(self):
        try:
            with open(self.join(STATE), encoding="utf-8") as text:
                return json.load(text)
        except FileNotFoundError:
            return {}

    def save_state(self, state):
        part = self.join(STATE + ".part")
        with open(part, "w", encoding="utf-8") as text:
            json.dump(state, text)
            text.flush()
            os.fsync(text.fileno())
        os.rename(part, self.join(STATE))

    def release_dir(self, release):
        return self.join("releases", release)

    def version_of(self, release):
        """The release's version: its VERSION file, else what its executable says."""
        if not release:
            return None
        try:
            with open(os.path.join(self.release_dir(release), "VERSION"), encoding="utf-8") as text:
                return text.read().strip()
        except OSError:
            pass
        try:
            with open(os.path.join(self.release_dir(release), EXECUTABLE), "rb") as executable:
                found = re.search(rb"Korvane release ([0-9.]+)", executable.read())
            return found.group(1).decode() if found else None
        except OSError:
            return None


def valid_release(name):
    if not name or name in (".", "..") or "/" in name or name.startswith("."):
        raise Refused("release %r is not a release name (the archive's top folder)" % name)
    return name


def prepare(module):
    host = HostFolder(module)
    release = valid_release(module.params["release"])
    changes = host.claim()
    present = os.path.isdir(host.release_dir(release))
    if not module.check_mode:
        os.makedirs(host.join("incoming"), exist_ok=True)
    module.exit_json(changed=bool(changes), tool_changes=changes, release=release, present=present)


def bring_release(module, host, release, changes):
    """Unpacks the received archive into releases/<release> when it is not there yet (checked
    against the expected checksum first); the received archive is removed either way."""
    received = module.params["archive"]
    try:
        if os.path.isdir(host.release_dir(release)):
            return
        if not received or not os.path.isfile(received):
            raise Refused("release %s is not on the host and no archive was received (%s)" % (release, received))
        expected = (module.params["sha256"] or "").lower()
        if file_sha256(received) != expected:
            raise Refused("the archive received on the host (%s) does not have the SHA-256 %s: it was "
                          "damaged on the way; run the play again" % (received, expected), retry=True)
        archive = Archive(received)
        if archive.top != release:
            raise Refused("the archive received holds the release %s, not %s" % (archive.top, release))
        os.makedirs(host.join("releases"), exist_ok=True)
        partial = host.join("releases", ".%s.partial" % release)
        if os.path.lexists(partial):
            shutil.rmtree(partial)  # left by a play that was stopped; the lock is held
        os.makedirs(partial)
        archive.unpack(partial)
        os.rename(partial, host.release_dir(release))
        changes.append("unpacked release %s" % release)
    finally:
        if received and os.path.isfile(received) and os.path.dirname(os.path.abspath(received)) == host.join("incoming"):
            os.unlink(received)


def switch_to(host, state, release, changes):
    """Makes `release` current, the one before it kept as previous; other releases go."""
    if state.get("current") != release:
        if state.get("current"):
            state["previous"] = state["current"]
        state["current"] = release
        host.save_state(state)
        changes.append("current release %s%s" % (release, " (was %s)" % state["previous"] if state.get("previous") else ""))
    keep = {state.get("current"), state.get("previous")}
    releases = host.join("releases")
    for name in sorted(os.listdir(releases)) if os.path.isdir(releases) else []:
        if name not in keep and not name.startswith("."):
            shutil.rmtree(os.path.join(releases, name))
            changes.append("removed release %s" % name)


def predicted_switch(host, state, release):
    changes = []
    if not os.path.isdir(host.release_dir(release)):
        changes.append("would unpack release %s" % release)
    if state.get("current") != release:
        changes.append("would make release %s current" % release)
        keep = {release, state.get("current")}
    else:
        keep = {release, state.get("previous")}
    releases = host.join("releases")
    for name in sorted(os.listdir(releases)) if os.path.isdir(releases) else []:
        if name not in keep and not name.startswith("."):
            changes.append("would remove release %s" % name)
    return changes


# --- The target --------------------------------------------------------------------------------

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
        return ("file", file_sha256(path)) + owner
    return ("other", stat.S_IFMT(info.st_mode)) + owner


def shown(path):
    """An entry as a diff shows it: the text of a small text file, else its kind, checksum, mode."""
    try:
        info = os.stat(path)
    except (FileNotFoundError, NotADirectoryError):
        return ""
    mode = "mode %04o\n" % stat.S_IMODE(info.st_mode)
    if stat.S_ISREG(info.st_mode):
        with open(path, "rb") as content:
            text = as_text(content.read(TEXT_LIMIT + 1))
        if text is not None:
            return text
        return "sha256 %s\n%s" % (file_sha256(path), mode)
    return ("folder\n" if stat.S_ISDIR(info.st_mode) else "other\n") + mode


def shown_payload(entry):
    if entry.get("text") is not None:
        return entry["text"]
    if entry["kind"] == "file":
        return "sha256 %s\nmode %s\n" % (entry["sha256"], entry["mode"])
    if entry["kind"] == "link":
        return "link to %s\n" % entry["link"]
    return "folder\nmode %s\n" % entry["mode"]


def would_change(path, entry):
    """Whether the tool would change `path` to hold the payload's `entry`."""
    try:
        here = os.lstat(path)
    except (FileNotFoundError, NotADirectoryError):
        return True
    kind = entry["kind"]
    if kind == "link":
        return not stat.S_ISLNK(here.st_mode) or os.readlink(path) != entry["link"]
    try:
        behind = os.stat(path)  # the tool writes through a link
    except OSError:
        return True
    mode_differs = "%04o" % stat.S_IMODE(behind.st_mode) != entry["mode"]
    if kind == "folder":
        return not stat.S_ISDIR(behind.st_mode) or mode_differs
    return not stat.S_ISREG(behind.st_mode) or mode_differs or file_sha256(path) != entry["sha256"]


def diff_of(path, before, after):
    return {"before_header": path, "after_header": path, "before": before, "after": after}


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


def check_target(module, host, state, release):
    """Check mode: what a deploy would change, from the payload the controller read."""
    payload = module.params["payload"]
    if payload is None:
        raise Refused("check mode needs the payload the inspect step returns (payload)")
    target = module.params["target"]
    changes = predicted_switch(host, state, release)
    changed_paths, diffs = [], []
    for entry_path, entry in sorted(payload.items()):
        path = os.path.join(target, entry_path)
        if would_change(path, entry):
            changed_paths.append(entry_path)
            diffs.append(diff_of(entry_path, shown(path), shown_payload(entry)))
    module.exit_json(changed=bool(changed_paths or changes), changed_paths=changed_paths,
                     tool_changes=changes, diff=diffs, version=host.version_of(release) or None,
                     previous_version=host.version_of(state.get("current") if state.get("current") != release
                                                      else state.get("previous")))


def deploy(module):
    host = HostFolder(module)
    target = module.params["target"]
    edition = module.params["edition"]
    if not target:
        raise Refused("name the target folder (target)")
    release = module.params["release"]
    state = host.state() if os.path.isfile(host.join(MARKER)) else {}
    if module.check_mode:
        check_target(module, host, state, valid_release(release or state.get("current")))
    host.owned()
    host.lock()
    state = host.state()
    changes = []
    if release:
        bring_release(module, host, valid_release(release), changes)
        switch_to(host, state, release, changes)
    release = state.get("current")
    if not release:
        raise Refused("kvn_host_dir %s holds no release yet: deploy one with its archive first" % host.path)
    folder = host.release_dir(release)
    tool = os.path.join(folder, EXECUTABLE)
    if not os.path.isfile(tool):
        raise Refused("the tool %s is missing on the host: run the play again to bring the release" % tool)

    entries = payload_entries(os.path.join(folder, "files", "x64", edition))
    before = {entry: describe(os.path.join(target, entry)) for entry in entries}
    texts = {entry: shown(os.path.join(target, entry)) for entry in entries} if module._diff else {}
    run = subprocess.run([tool, "-edition", edition, "-target", target], stdin=subprocess.DEVNULL,
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=False)
    stdout = run.stdout.decode("utf-8", "replace")
    stderr = run.stderr.decode("utf-8", "replace")
    changed_paths = [entry for entry in entries if describe(os.path.join(target, entry)) != before[entry]]
    diffs = [diff_of(entry, texts[entry], shown(os.path.join(target, entry)))
             for entry in changed_paths] if module._diff else []

    result = dict(changed=bool(changed_paths or changes), changed_paths=changed_paths, tool_changes=changes,
                  rc=run.returncode, stdout=stdout, stderr=stderr, diff=diffs,
                  version=host.version_of(release), previous_version=host.version_of(state.get("previous")))
    if run.returncode != 0:
        status = STATUS.get(run.returncode, "ended by a signal" if run.returncode < 0 else "failed")
        module.fail_json(msg=tool_message(stdout, stderr), status=status,
                         retry=run.returncode == RETRY_STATUS, **result)
    for line in stderr.splitlines():
        if line.strip():
            module.warn("%s: %s" % (EXECUTABLE, line))
    module.exit_json(**result)


def rollback(module):
    host = HostFolder(module)
    host.owned()
    state = host.state()
    previous = state.get("previous")
    if not previous or not os.path.isdir(host.release_dir(previous)):
        raise Refused("kvn_host_dir %s keeps no release before the current one to go back to" % host.path)
    changes = ["current release %s (was %s)" % (previous, state.get("current"))]
    if not module.check_mode:
        host.lock()
        state = host.state()
        state["current"], state["previous"] = state["previous"], state.get("current")
        host.save_state(state)
    module.exit_json(changed=True, tool_changes=changes, version=host.version_of(previous),
                     previous_version=host.version_of(state.get("current") if module.check_mode else state.get("previous")))


# --- Failures ----------------------------------------------------------------------------------

def explained(error):
    """An operating system failure, worded with what to do about it."""
    where = error.filename or ""
    if error.errno in (errno.EACCES, errno.EPERM, errno.EROFS):
        return ("%s: %s. The user the play runs as may not write there: run the play with "
                "become: true, or name a kvn_host_dir and target that user may write" % (where, error.strerror))
    if error.errno == errno.ENOTDIR:
        return ("%s: a part of the path is a file, not a folder: name a folder for kvn_host_dir and "
                "target" % where)
    if error.errno == errno.ENOSPC:
        return "%s: %s: make room on the host and run the play again" % (where, error.strerror)
    return "%s: %s" % (where, error.strerror or error)


def main():
    module = AnsibleModule(
        argument_spec=dict(
            step=dict(type="str", choices=["inspect", "prepare", "deploy", "rollback"], default="deploy"),
            archive=dict(type="path"),
            host_dir=dict(type="path"),
            release=dict(type="str"),
            sha256=dict(type="str"),
            payload=dict(type="dict"),
            target=dict(type="str"),
            edition=dict(type="str", default="unicode"),
            lock_wait=dict(type="int", default=600),
        ),
        required_if=[("step", "inspect", ["archive"]), ("step", "prepare", ["host_dir", "release"]),
                     ("step", "deploy", ["host_dir", "target"]), ("step", "rollback", ["host_dir"])],
        supports_check_mode=True,
    )
    steps = {"inspect": inspect, "prepare": prepare, "deploy": deploy, "rollback": rollback}
    try:
        steps[module.params["step"]](module)
    except Refused as refused:
        module.fail_json(msg=str(refused), retry=refused.retry)
    except OSError as error:
        module.fail_json(msg=explained(error), retry=False)
    except (tarfile.TarError, zipfile.BadZipFile, EOFError) as error:
        module.fail_json(msg="the release archive cannot be read: %s" % error, retry=False)


if __name__ == "__main__":
    main()

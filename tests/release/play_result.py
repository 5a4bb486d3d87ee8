#!/usr/bin/env python3
"""Reads what ansible-playbook printed with the kvn_results callback and prints one thing of it:
  play_result.py LOG recap HOST                 "changed=N failed=N" of the host's recap
  play_result.py LOG field HOST TASK FIELD      the field of the host's result of the task, as JSON
                                                (null when the task or field is missing)
  play_result.py LOG each HOST TASK FIELD       the field of every result of the task, one a line
                                                (a retried task leaves one for each attempt)
  play_result.py LOG diff HOST TASK             the host's diff of the task: "path: before -> after"
                                                lines, text shown as JSON strings"""
import json
import sys

log, what, host = sys.argv[1:4]
with open(log, encoding="utf-8") as text:
    played = json.load(text)

if what == "recap":
    stats = played["stats"].get(host, {})
    print("changed=%s failed=%s" % (stats.get("changed"), stats.get("failures")))
    sys.exit(0)


def result(task_name):
    """The host's last result of the task (a retried task leaves one for each attempt)."""
    found = {}
    for task in played["tasks"]:
        if task["task"] == task_name and task["host"] == host:
            found = task["result"]
    return found


task = sys.argv[4]
if what == "each":
    for entry in played["tasks"]:
        if entry["task"] == task and entry["host"] == host:
            print(json.dumps(entry["result"].get(sys.argv[5])))
elif what == "field":
    print(json.dumps(result(task).get(sys.argv[5])))
elif what == "diff":
    for change in result(task).get("diff", []):
        print("%s: %s -> %s" % (change.get("before_header"), json.dumps(change.get("before")),
                                json.dumps(change.get("after"))))

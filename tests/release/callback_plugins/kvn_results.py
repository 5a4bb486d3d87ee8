# A stdout callback for the release leg's Ansible checks: prints, when the play ends, one JSON
# document holding every task's result for each host and the recap's figures, the form
# play_result.py reads (ansible-core ships no JSON callback of its own).
import json

from ansible.plugins.callback import CallbackBase

DOCUMENTATION = r"""
name: kvn_results
type: stdout
short_description: Every task result and the recap as one JSON document
description: Every task result and the recap as one JSON document, for the release leg's checks.
"""


class CallbackModule(CallbackBase):
    CALLBACK_VERSION = 2.0
    CALLBACK_TYPE = "stdout"
    CALLBACK_NAME = "kvn_results"

    def __init__(self):
        super().__init__()
        self.tasks = []

    def _record(self, result, **extra):
        entry = {"task": result.task_name or result._task.get_name(), "host": result._host.get_name()}
        entry["result"] = dict(result._result, **extra)
        self.tasks.append(entry)

    def v2_runner_on_ok(self, result, **kwargs):
        self._record(result)

    def v2_runner_on_failed(self, result, ignore_errors=False):
        self._record(result, failed=True)

    def v2_runner_on_skipped(self, result):
        self._record(result, skipped=True)

    def v2_runner_on_unreachable(self, result):
        self._record(result, unreachable=True)

    def v2_runner_retry(self, result):
        self._record(result, retrying=True)

    def v2_playbook_on_stats(self, stats):
        recap = {host: stats.summarize(host) for host in sorted(stats.processed)}
        self._display.display(json.dumps({"tasks": self.tasks, "stats": recap}, default=str))

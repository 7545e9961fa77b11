"""Fixtures shared by the relay daemon tests (imported by them: a conftest.py
here would shadow the suite's own conftest module)."""

import pytest

from relay_peers import Daemon


@pytest.fixture
def spawn():
    """Starts daemons; kills whatever is left at the end."""
    started = []

    def start(argv, env=None, cwd=None):
        daemon = Daemon(argv, env=env, cwd=cwd)
        started.append(daemon)
        return daemon

    yield start
    for daemon in started:
        daemon.kill()

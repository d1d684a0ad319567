"""Shared pytest fixtures: import from a test folder's conftest.py."""
import pytest

from agent import AgentHome


@pytest.fixture
def home(tmp_path):
    return AgentHome(tmp_path)

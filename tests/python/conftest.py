import pytest

import vostrel


class NamedIntWith31Bytes:
    """Taken for the built-in int by its type's name; its to_bytes gives 31
    bytes, which no real int can, so the seed parser stops on an internal failure."""

    def to_bytes(self, length, byteorder):
        return b"\x00" * 31


NamedIntWith31Bytes.__name__ = "int"


class Index:
    """A non-int object that converts to an integer through __index__."""

    def __init__(self, value):
        self.value = value

    def __index__(self):
        return self.value


class MyInt(int):
    pass


def trigger_internal_failure():
    """Runs a call that stops on an internal failure and returns what it raised."""
    with pytest.raises(BaseException) as info:
        vostrel.QuantumCircuit.random_clifford(1, NamedIntWith31Bytes())
    return info.value


@pytest.fixture(scope="session")
def panic_type():
    return type(trigger_internal_failure())

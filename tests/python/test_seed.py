"""Seeds: Python integers and bytes turned into the 32-byte key of the random
generator, checked through QuantumCircuit.random_clifford."""

import os
import subprocess
import sys

import numpy as np
import pytest

from vostrel import QuantumCircuit

import conftest
from conftest import Index, MyInt


class RaisingIndex:
    def __index__(self):
        raise ValueError("never reported")


class MyBytes(bytes):
    pass


class NamedIntWithoutToBytes:
    pass


class NamedIntWithListBytes:
    def to_bytes(self, length, byteorder):
        return [0] * length


# Types that the seed parser takes for the built-in int by their name.
NamedIntWithoutToBytes.__name__ = "int"
NamedIntWithListBytes.__name__ = "int"

BYTES_0_TO_31 = bytes(range(32))


def key(*pairs):
    """32 bytes, zero except the given (position, value) pairs."""
    out = bytearray(32)
    for position, value in pairs:
        out[position] = value
    return bytes(out)


def circuit(seed):
    return str(QuantumCircuit.random_clifford(5, seed))


# seed given -> the 32 key bytes it must stand for
EQUIVALENT = [
    ("zero", 0, key()),
    ("five", 5, key((0, 5))),
    ("two-bytes", 0x1234, key((0, 0x34), (1, 0x12))),
    ("2**64-1", 2**64 - 1, bytes([255] * 8) + bytes(24)),
    ("2**64", 2**64, key((8, 1))),
    ("all-bytes", sum(b << (8 * i) for i, b in enumerate(BYTES_0_TO_31)), BYTES_0_TO_31),
    ("2**256-1", 2**256 - 1, bytes([255] * 32)),
    ("true", True, key((0, 1))),
    ("false", False, key()),
    ("int-subclass", MyInt(7), key((0, 7))),
    ("int-subclass-2**64-1", MyInt(2**64 - 1), bytes([255] * 8) + bytes(24)),
    ("index-object", Index(9), key((0, 9))),
    ("numpy-uint64", np.uint64(2**64 - 1), bytes([255] * 8) + bytes(24)),
    ("bytes-subclass", MyBytes(BYTES_0_TO_31), BYTES_0_TO_31),
]


@pytest.mark.parametrize("seed,raw", [r[1:] for r in EQUIVALENT], ids=[r[0] for r in EQUIVALENT])
def test_seed_stands_for_its_little_endian_bytes(seed, raw):
    assert circuit(seed) == circuit(raw)
    assert circuit(seed) == circuit(seed)


def test_different_seeds_give_different_circuits():
    # Catches a parser that keeps only part of the value (low 64 bits, first byte, ...).
    seeds = [0, 1, 5, 2**64, 2**64 - 1, 2**200, 2**256 - 1, BYTES_0_TO_31, key((31, 1))]
    circuits = [circuit(s) for s in seeds]
    assert len(set(circuits)) == len(circuits)


def test_no_seed_draws_fresh_entropy():
    unseeded = {circuit(None) for _ in range(4)} | {str(QuantumCircuit.random_clifford(5)) for _ in range(4)}
    assert len(unseeded) > 1


def test_seeded_circuit_is_the_same_in_another_process():
    code = "import vostrel; print(vostrel.QuantumCircuit.random_clifford(6, 2**100 + 3))"
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, check=True,
                         env=dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))).stdout
    assert out.strip() == str(QuantumCircuit.random_clifford(6, 2**100 + 3))


# seed given -> exception type and exact message
REFUSED = [
    ("2**256", 2**256, OverflowError, "int too big to convert"),
    ("minus-one", -1, OverflowError, "can't convert negative int to unsigned"),
    ("bytes-31", bytes(31), ValueError, "Seed must be 32 bytes, got 31"),
    ("bytes-0", b"", ValueError, "Seed must be 32 bytes, got 0"),
    ("bytes-33", bytes(33), ValueError, "Seed must be 32 bytes, got 33"),
    ("bytearray-32", bytearray(32), TypeError, "Seed must be an integer or 32 bytes"),
    ("memoryview-32", memoryview(bytes(32)), TypeError, "Seed must be an integer or 32 bytes"),
    ("float", 1.0, TypeError, "Seed must be an integer or 32 bytes"),
    ("str", "5", TypeError, "Seed must be an integer or 32 bytes"),
    ("list", [5], TypeError, "Seed must be an integer or 32 bytes"),
    ("int-subclass-2**64", MyInt(2**64), TypeError, "Seed must be an integer or 32 bytes"),
    ("int-subclass-negative", MyInt(-1), TypeError, "Seed must be an integer or 32 bytes"),
    ("index-object-2**64", Index(2**64), TypeError, "Seed must be an integer or 32 bytes"),
    ("index-object-raises", RaisingIndex(), TypeError, "Seed must be an integer or 32 bytes"),
    ("type-named-int-without-to_bytes", NamedIntWithoutToBytes(), AttributeError,
     "'int' object has no attribute 'to_bytes'"),
    ("type-named-int-to_bytes-list", NamedIntWithListBytes(), TypeError,
     "'list' object cannot be converted to 'PyBytes'"),
]


@pytest.mark.parametrize("seed,exc_type,message", [r[1:] for r in REFUSED], ids=[r[0] for r in REFUSED])
def test_refused_seeds(seed, exc_type, message):
    with pytest.raises(BaseException) as info:
        QuantumCircuit.random_clifford(2, seed)
    assert type(info.value) is exc_type
    assert str(info.value) == message


def test_seed_of_the_wrong_length_from_a_type_named_int_is_an_internal_failure(panic_type):
    with pytest.raises(panic_type) as info:
        QuantumCircuit.random_clifford(2, conftest.NamedIntWith31Bytes())
    assert str(info.value) == "source slice length (31) does not match destination slice length (32)"

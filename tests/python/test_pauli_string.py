import pytest

from vostrel import PauliString

# text -> printed form, is_identity
PARSED = [
    ("empty", "", "I", True),
    ("blanks", "   ", "I", True),
    ("unicode-blanks", "\u3000\t\u00a0", "I", True),
    ("I", "I", "I", True),
    ("i-padded", " i ", "I", True),
    ("II", "II", "II", True),
    ("XYZ", "XYZ", "XYZ", False),
    ("dense-with-I", " IXI\n", "IXI", False),
    ("sparse", "x0   z3", "X0 Z3", False),
    ("sparse-order-kept", "Z3 X0", "Z3 X0", False),
    ("leading-zeros", "X007", "X7", False),
    ("largest-index", "y18446744073709551615", "Y18446744073709551615", False),
]


@pytest.mark.parametrize("text,printed,identity", [r[1:] for r in PARSED], ids=[r[0] for r in PARSED])
def test_parse_and_print(text, printed, identity):
    pauli = PauliString.from_str(text)
    assert str(pauli) == printed
    assert repr(pauli) == f"PauliString('{printed}')"
    assert pauli.is_identity is identity
    # The printed form reads back to the same operator.
    assert str(PauliString.from_str(printed)) == printed


PREFIX = "Invalid Pauli string format: Pauli string parsing error: "

# text -> message after the prefix
REFUSED = [
    ("lower-case-dense", "x", "invalid character 'x' at position 0 in dense PauliString"),
    ("inner-blank", "X Y", "invalid character ' ' at position 1 in dense PauliString"),
    ("positions-in-characters", "X\u00e9Z", "invalid character '\u00e9' at position 1 in dense PauliString"),
    ("identity-term", "I0", "invalid sparse Pauli term: 'I0' in string: 'I0'"),
    ("bad-second-term", "X1 Y", "invalid sparse Pauli term: 'Y' in string: 'X1 Y'"),
    ("duplicate", " X1 Z01 ", "duplicate Pauli operator on qubit 1 in string: 'X1 Z01'"),
    ("index-too-large", "X18446744073709551616", "invalid qubit index: 18446744073709551616"),
    ("non-ascii-digit-sparse", "X1 Y\u0661", "invalid qubit index: \u0661"),
    ("non-ascii-digit-dense", "X\u0661", "invalid character '\u0661' at position 1 in dense PauliString"),
]


@pytest.mark.parametrize("text,message", [r[1:] for r in REFUSED], ids=[r[0] for r in REFUSED])
def test_invalid_text(text, message):
    with pytest.raises(ValueError) as info:
        PauliString.from_str(text)
    assert type(info.value) is ValueError
    assert str(info.value) == PREFIX + message


def test_class_members_and_identity_semantics():
    assert PauliString.from_str.__text_signature__ == "(s)"
    assert PauliString.is_identity.__doc__ == ""
    assert [n for n in vars(PauliString) if not n.startswith("__")] == ["from_str", "is_identity"]
    a, b = PauliString.from_str(s="XZ"), PauliString.from_str("XZ")
    assert str(a) == str(b) and a != b

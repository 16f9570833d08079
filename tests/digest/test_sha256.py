"""SHA-256 against hashlib: the streaming digest fed in pieces, and both block
forms (the SHA extensions where the processor has them, the portable code
everywhere), through the test-only C library (build/testing/
libvelmo_digest_testing.so)."""

import ctypes
import hashlib
import pathlib

import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

import velmo_core._rust as rust

PATH = pathlib.Path(rust.__file__).resolve().parents[2] / "testing" / "libvelmo_digest_testing.so"
# Lengths around the block (64) and the padding's room for the length (55/56).
LENGTHS = [0, 1, 3, 55, 56, 57, 63, 64, 65, 119, 120, 127, 128, 129, 191, 192, 1000, 4096 + 17]
PIECES = [0, 1, 7, 63, 64, 65, 200]


class Digest:
    def __init__(self, path):
        self.lib = ctypes.CDLL(str(path))
        self.lib.velmo_sha256_hex.argtypes = [ctypes.c_char_p, ctypes.c_size_t, ctypes.c_int, ctypes.c_size_t,
                                              ctypes.c_char_p]
        self.sha_ni = bool(self.lib.velmo_sha_ni_available())

    def hex(self, data, form=0, piece=0):
        out = ctypes.create_string_buffer(65)
        if self.lib.velmo_sha256_hex(data, len(data), form, piece, out) != 0:
            pytest.skip("this processor has no SHA extensions")
        return out.value.decode()


@pytest.fixture(scope="module")
def digest():
    if not PATH.exists():
        pytest.skip(f"{PATH} is not built")
    return Digest(PATH)


def text(n):
    return bytes((i * 131 + (i >> 8)) & 0xFF for i in range(n))


@pytest.mark.parametrize("form", [0, 1, 2], ids=["chosen", "portable", "sha_ni"])
@pytest.mark.parametrize("n", LENGTHS)
def test_block_forms_match_hashlib(digest, form, n):
    assert digest.hex(text(n), form) == hashlib.sha256(text(n)).hexdigest()


@pytest.mark.parametrize("piece", PIECES)
def test_pieces_match_hashlib(digest, piece):
    for n in LENGTHS:
        assert digest.hex(text(n), 0, piece) == hashlib.sha256(text(n)).hexdigest(), n


def test_a_million_bytes_in_every_form(digest):
    data = b"a" * 1_000_000
    expected = "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"
    assert {digest.hex(data, form) for form in (0, 1)} == {expected}
    if digest.sha_ni:
        assert digest.hex(data, 2) == expected


@settings(max_examples=300, deadline=None)
@given(data=st.binary(max_size=700), piece=st.integers(0, 130))
def test_any_bytes_in_any_pieces(digest, data, piece):
    expected = hashlib.sha256(data).hexdigest()
    assert digest.hex(data, 0, piece) == expected
    assert digest.hex(data, 1) == expected
    if digest.sha_ni:
        assert digest.hex(data, 2) == expected

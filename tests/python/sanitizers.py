"""Marks for tests that cannot hold under the AddressSanitizer build of the suite."""

import os

import pytest

# The sanitizer runtime is preloaded into the interpreter and its children.
UNDER_ADDRESS_SANITIZER = "libasan" in os.environ.get("LD_PRELOAD", "")

#: Address-space limits and memory figures measure the process: the sanitizer
#: reserves terabytes of address space for its shadow memory and keeps freed
#: memory in quarantine, so neither means anything under it.
measures_memory = pytest.mark.skipif(
    UNDER_ADDRESS_SANITIZER,
    reason="AddressSanitizer reserves its own address space and holds freed memory",
)

#: Thousands of chains in a child interpreter take minutes under the sanitizer,
#: past the child's time limit; the release run covers them.
slow_under_sanitizer = pytest.mark.skipif(
    UNDER_ADDRESS_SANITIZER, reason="thousands of chains are too slow under AddressSanitizer"
)

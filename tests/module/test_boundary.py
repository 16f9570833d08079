"""The boundary guard: a C++ allocation failure inside a call reaches Python as
MemoryError and the interpreter goes on; it never aborts the process."""
import os
import subprocess
import sys
import textwrap

import pytest

import velmo_core

SANITIZED = "asan" in os.environ.get("LD_PRELOAD", "")

# Runs `call` with the address space capped a little above what the process
# already uses, so the copy of a large argument into a record cannot be had.
SCRIPT = textwrap.dedent("""
    import resource
    import velmo_core._rust as rust
    tp = rust.template_parser
    big = "x" * (256 << 20)
    tok = tp.Token("t", 0, 1, (1, 1))
    call = {call}
    with open("/proc/self/statm") as f:
        used = int(f.read().split()[0]) * resource.getpagesize()
    limit = used + (64 << 20)
    resource.setrlimit(resource.RLIMIT_AS, (limit, resource.getrlimit(resource.RLIMIT_AS)[1]))
    try:
        call()
    except MemoryError:
        print("MemoryError")
    else:
        print("no error")
    resource.setrlimit(resource.RLIMIT_AS, (resource.RLIM_INFINITY, resource.RLIM_INFINITY))
    print(repr(tp.Token("after", 0, 5, (1, 1))))
""")


@pytest.mark.skipif(SANITIZED, reason="the sanitizer runtime reserves its own address space")
@pytest.mark.skipif(not sys.platform.startswith("linux"), reason="reads /proc")
@pytest.mark.parametrize("call", [
    "lambda: tp.Token(big, 0, 0, (1, 1))",
    "lambda: tp.ForeignSourcePart(tok, big)",
    "lambda: tp.Expr(tok, tok, [tok] * 2_000_000, [])",
])
def test_allocation_failure_becomes_memory_error(call):
    env = dict(os.environ, PYTHONPATH=os.path.dirname(os.path.dirname(velmo_core.__file__)))
    out = subprocess.run([sys.executable, "-c", SCRIPT.format(call=call)], env=env, capture_output=True, text=True,
                         timeout=120)
    assert out.returncode == 0, out.stderr
    assert out.stdout.splitlines() == ["MemoryError", "Token(content='after', start_index=0, end_index=5, "
                                                      "line_col=(1, 1))"]

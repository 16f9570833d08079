"""Once-only cells under contention: threads that meet a lazily built type
while another thread builds it wait without the interpreter lock, and all of
them get the same object."""
import os
import subprocess
import sys
import textwrap

import velmo_core

# The internal-fault type is built on the first internal fault of the process:
# here many threads reach it at once, each reading a record of another variant.
SCRIPT = textwrap.dedent("""
    import sys, threading
    import velmo_core._rust as rust
    tp = rust.template_parser
    T = tp.Token("t", 0, 1, (1, 1))
    sys.setswitchinterval(1e-6)
    start = threading.Barrier(16)
    seen = []

    def work():
        e = tp.TemplateElement.Expr(tp.Expr(T, T, [], []))
        e.__class__ = tp.TemplateElement.Text
        start.wait()
        try:
            e._0
        except BaseException as exc:
            seen.append(type(exc))

    threads = [threading.Thread(target=work) for _ in range(16)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert len(seen) == 16 and len(set(seen)) == 1, seen
    cls = seen[0]
    assert cls.__name__ == "InternalFault" and not issubclass(cls, Exception) and issubclass(cls, BaseException)
    print("ok")
""")


def test_contended_first_use_of_a_lazy_type():
    env = dict(os.environ, PYTHONPATH=os.path.dirname(os.path.dirname(velmo_core.__file__)))
    for _ in range(3):
        out = subprocess.run([sys.executable, "-c", SCRIPT], env=env, capture_output=True, text=True, timeout=60)
        assert out.returncode == 0, out.stderr
        assert out.stdout.strip() == "ok"

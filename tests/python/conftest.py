import gc
import os
import subprocess
import sys
import textwrap

import pytest


@pytest.fixture
def run_python(tmp_path):
    """Runs a program in a fresh interpreter (away from the source tree) and returns the finished process."""

    def run(source, *options, env=None, timeout=120):
        return subprocess.run([sys.executable, *options, "-c", textwrap.dedent(source)], cwd=tmp_path,
                              capture_output=True, text=True, timeout=timeout, env={**os.environ, **(env or {})})

    return run


def heap_bytes():
    """Bytes in use on the C library's heap (glibc's mallinfo2), where expressions keep their terms beside the
    interpreter's own blocks; 0 where that count is not available."""
    import ctypes

    class MallInfo2(ctypes.Structure):
        _fields_ = [(name, ctypes.c_size_t) for name in ("arena", "ordblks", "smblks", "hblks", "hblkhd", "usmblks",
                                                          "fsmblks", "uordblks", "fordblks", "keepcost")]

    mallinfo2 = getattr(ctypes.CDLL(None), "mallinfo2", None)
    if mallinfo2 is None:
        return 0
    mallinfo2.restype = MallInfo2
    return mallinfo2().uordblks


@pytest.fixture
def assert_no_leak():
    """Runs a callable many times and fails when the interpreter's allocated blocks, or the bytes in use on the C
    library's heap, keep growing."""

    def check(action, rounds=2000):
        for _ in range(100):
            action()
        # A leak grows in every window; a cache or free list that fills once grows in one at most, and a thread that an
        # earlier test of this process left running (a HiGHS presolve finishing on its own) may allocate in another.
        for _ in range(3):
            gc.collect()
            before, heap_before = sys.getallocatedblocks(), heap_bytes()
            for _ in range(rounds):
                action()
            gc.collect()
            grown, heap_grown = sys.getallocatedblocks() - before, heap_bytes() - heap_before
            if grown < rounds // 20 and heap_grown < rounds * 4:
                return
        raise AssertionError(f"{grown} blocks and {heap_grown} heap bytes left behind by {rounds} rounds, three "
                             "times in a row")

    return check


@pytest.fixture(scope="module")
def quiet_env():
    """An environment that logs nothing, shared by the tests of a file and disposed after them."""
    from quorvexpy import Env

    env = Env(params={"OutputFlag": 0})
    yield env
    env.dispose()


@pytest.fixture
def m():
    """An empty model of the default environment, disposed after the test."""
    from quorvexpy import Model

    model = Model()
    yield model
    model.dispose()


@pytest.fixture
def xyz(m):
    """Three continuous variables x, y and z of `m`."""
    return m.addVar(name="x"), m.addVar(name="y"), m.addVar(name="z")

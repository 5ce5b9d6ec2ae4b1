"""Files read from and written to named pipes while signals arrive: Python's handlers run during the wait, as in
Python's own reads, so a handler that returns lets the read or write go on, and one that raises (KeyboardInterrupt for
Ctrl-C) ends it with its exception, never with a QuorvexError followed by a late KeyboardInterrupt."""
import contextlib
import gzip
import os
import signal
import threading
import time

import pytest

import quorvexpy as qp

TEXT = b"Minimize\n obj: x + y\nSubject To\n c1: x + y >= 2\nEnd\n"


@pytest.fixture
def fifo(tmp_path):
    def make(name):
        path = tmp_path / name
        os.mkfifo(path)
        return str(path)

    return make


@contextlib.contextmanager
def handler(signum, action, every=None):
    """Installs a Python handler for the block; with `every`, a timer sends SIGALRM that often."""
    previous = signal.signal(signum, action)
    if every:
        signal.setitimer(signal.ITIMER_REAL, every, every)
    try:
        yield
    finally:
        if every:
            signal.setitimer(signal.ITIMER_REAL, 0)
        signal.signal(signum, previous)


def large_model(env):
    m = qp.Model("large", env=env)
    xs = m.addVars(20000, name="x")
    m.addConstr(qp.quicksum(1.5 * x for x in xs.values()) >= 1, name="c")
    m.setObjective(qp.quicksum(xs.values()))
    return m


def in_thread(work):
    thread = threading.Thread(target=work, daemon=True)
    thread.start()
    return thread


@pytest.mark.parametrize("name", ["p.lp", "p.lp.gz"])
def test_a_read_goes_on_through_signals_whose_handler_returns(fifo, tmp_path, quiet_env, name):
    path = fifo(name)
    whole = tmp_path / ("whole" + name[1:])
    large_model(quiet_env).write(str(whole))
    data = whole.read_bytes()

    def write_slowly():
        time.sleep(0.05)
        with open(path, "wb") as out:
            out.write(data[:20])
            out.flush()
            time.sleep(0.1)
            out.write(data[20:])

    calls = []
    writer = in_thread(write_slowly)
    with handler(signal.SIGALRM, lambda *a: calls.append(1), every=0.01):
        m = qp.read(path, quiet_env)
    writer.join()
    assert m.NumVars == 20000 and m.NumConstrs == 1
    assert calls, "no signal arrived during the read"


def test_ctrl_c_ends_a_read_or_write_that_waits_with_keyboard_interrupt(fifo, quiet_env):
    m = large_model(quiet_env)
    for path, action in ((fifo("r.lp"), lambda p: qp.read(p, quiet_env)), (fifo("w.lp"), m.write),
                         (fifo("s.sol"), m.read)):
        timer = threading.Timer(0.1, os.kill, (os.getpid(), signal.SIGINT))
        with handler(signal.SIGINT, signal.default_int_handler):
            timer.start()
            with pytest.raises(KeyboardInterrupt):
                action(path)
            timer.join()
            time.sleep(0.05)  # where a late KeyboardInterrupt would come


def test_an_exception_a_handler_raises_ends_the_wait(fifo, quiet_env):
    def time_out(*args):
        raise TimeoutError("the other end never came")

    m = large_model(quiet_env)
    for path, action in ((fifo("r.lp"), lambda p: qp.read(p, quiet_env)), (fifo("w.mps.bz2"), m.write),
                         (fifo("s.mst"), m.read)):
        with handler(signal.SIGALRM, time_out, every=0.05):
            with pytest.raises(TimeoutError):
                action(path)
        assert os.path.exists(path)


@pytest.mark.parametrize("name", ["p.lp", "p.mps.gz", "p.prm"])
def test_a_write_to_a_slow_reader_goes_on_through_signals_whole(fifo, tmp_path, quiet_env, name):
    path = fifo(name)
    m = large_model(quiet_env)
    got = bytearray()

    def read_slowly():
        time.sleep(0.05)
        with open(path, "rb") as source:
            while chunk := source.read(8192):
                got.extend(chunk)
                time.sleep(0.0005)

    calls = []
    reader = in_thread(read_slowly)
    with handler(signal.SIGALRM, lambda *a: calls.append(1), every=0.005):
        m.write(path)
    reader.join()
    plain = tmp_path / ("plain" + name[1:])
    m.write(str(plain))
    unpacked = gzip.decompress if name.endswith(".gz") else bytes
    assert unpacked(bytes(got)) == unpacked(plain.read_bytes())
    assert calls, "no signal arrived during the write"

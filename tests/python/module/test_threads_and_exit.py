import os
import threading
import time

import numpy as np
import pytest
import scipy.sparse as sp

import quorvexpy as qp

# A daemon thread busy inside the module when the main thread returns. The interpreter ends such a thread when it
# takes the interpreter lock back; the process must still exit normally, with the main thread's output whole.
DAEMON_PROGRAM = """
import random, threading, time
import quorvexpy as qp
from quorvexpy import QVX

env = qp.Env(params={{"OutputFlag": 0}})
busy = threading.Event()

def random_model(rng, vtype=QVX.CONTINUOUS, square=False):
    m = qp.Model("loop", env)
    x = m.addVars(60, ub=10, vtype=vtype)
    for i in range(40):
        m.addConstr(qp.quicksum(rng.randint(1, 30) * x[j] for j in range(60)) <= rng.randint(100, 400))
    obj = qp.quicksum(rng.randint(1, 30) * x[j] for j in range(60))
    if square:
        obj = obj - qp.quicksum(x[j] * x[j] for j in range(60))
    m.setObjective(obj, QVX.MAXIMIZE)
    return m

def market_split():
    # No bound helps the search: it runs for minutes, calling the callback at every node.
    rng = random.Random(5)
    m = qp.Model("split", env)
    x = m.addVars(50, vtype=QVX.BINARY)
    up, down = m.addVars(6), m.addVars(6)
    for i in range(6):
        a = [rng.randint(0, 99) for _ in range(50)]
        m.addConstr(qp.quicksum(a[j] * x[j] for j in range(50)) + up[i] - down[i] == sum(a) // 2)
    m.setObjective(up.sum() + down.sum())
    return m

def work():
    rng = random.Random(1)
    while True:
{body}
        busy.set()

threading.Thread(target=work, daemon=True).start()
busy.wait(60)
time.sleep(0.3)
print("main done")
"""

DAEMON_WORK = {
    "LP solves": "random_model(rng).optimize()",
    "MIP solves": "random_model(rng, QVX.INTEGER).optimize()",
    "QP solves": "random_model(rng, square=True).optimize()",
    # Expressions summed from generators: the thread is ended inside the module, holding terms it has not released.
    "models built from generators": "random_model(rng, square=True).dispose()",
    # The callback runs Python long enough to be inside it, often, when the interpreter ends.
    "a long MIP solve calling back": "market_split().optimize(lambda model, where: busy.set() or sum(range(20000)))",
    "models built, set and disposed": "m = qp.Model('set', env); m.addVar(); m.setParam('MaxTime', 5); m.dispose()",
    "files written and read": "random_model(rng).write('loop.mps.gz'); qp.read('loop.mps.gz', env).dispose()",
}


# The interpreter ends such a thread with pthread_exit, whose unwinding AddressSanitizer's runtime takes for a stack
# underflow when the thread's alternate signal stack goes (its own documented false positive for such unwinding).
@pytest.mark.skipif("libasan" in os.environ.get("LD_PRELOAD", ""),
                    reason="the address sanitizer reports the interpreter's pthread_exit of a thread as an underflow")
@pytest.mark.parametrize("body", DAEMON_WORK.values(), ids=DAEMON_WORK.keys())
def test_a_daemon_thread_inside_the_module_does_not_trouble_the_exit(run_python, body):
    done = run_python(DAEMON_PROGRAM.format(body="        " + body))
    assert done.returncode == 0, done.stderr[-2000:]
    # Whole, though not always last nor alone on its line: print writes the text and the line's end apart, and the
    # daemon's own lines may come between them.
    assert "main done" in done.stdout, done.stdout[-2000:]
    assert done.stderr == ""


def test_read_of_a_pipe_fed_by_a_thread_of_the_program_completes(run_python):
    done = run_python("""
        import os, threading
        import quorvexpy as qp

        env = qp.Env(params={"OutputFlag": 0})

        def fed(name, text):
            os.mkfifo(name)
            def feed():
                with open(name, "w") as pipe:
                    pipe.write(text)
            threading.Thread(target=feed).start()
            return name

        m = qp.read(fed("model.lp", "Maximize\\n x + y\\nSubject To\\n c: x + 2 y <= 4\\nBounds\\n x <= 3\\nEnd\\n"), env)
        m.read(fed("start.mst", "x 1\\ny 1\\n"))
        m.read(fed("settings.prm", "MaxTime 7\\n"))
        m.optimize()
        print(m.ObjVal, m.Params.MaxTime)
    """, timeout=60)
    assert done.returncode == 0, done.stderr
    assert done.stdout.splitlines()[-1] == "3.5 7.0"


@pytest.fixture(scope="module")
def large_model(quiet_env):
    rows, columns, per_row = 25_000, 100_000, 16
    rng = np.random.default_rng(1)
    matrix = sp.csr_matrix((rng.random(rows * per_row), rng.integers(0, columns, rows * per_row),
                            np.arange(0, rows * per_row + 1, per_row)), shape=(rows, columns))
    m = qp.Model("large", quiet_env)
    m.addMConstr(matrix, m.addMVar(columns, ub=1.0), "<", np.ones(rows))
    yield m
    m.dispose()


def beats_in_each_quarter(action):
    """The beats, in each quarter of the call, of a thread that beats every 5 ms meanwhile."""
    beats, done = [], threading.Event()

    def beat():
        while not done.is_set():
            beats.append(time.perf_counter())
            time.sleep(0.005)

    beater = threading.Thread(target=beat)
    beater.start()
    time.sleep(0.05)
    start = time.perf_counter()
    action()
    end = time.perf_counter()
    done.set()
    beater.join()
    quarter = (end - start) / 4
    return [sum(start + k * quarter <= b < start + (k + 1) * quarter for b in beats) for k in range(4)]


# Held lock, no beat falls inside the call; released, the other thread beats all through it. A quarter of the call
# without a beat would be a lock held for most of it: waiting for a core on a loaded machine costs milliseconds.
@pytest.mark.serial
def test_other_threads_run_while_a_large_model_is_written_and_read(large_model, quiet_env, tmp_path):
    path = str(tmp_path / "large.mps.gz")
    for action in (lambda: large_model.write(path), lambda: qp.read(path, quiet_env).dispose()):
        counts = beats_in_each_quarter(action)
        assert min(counts) > 0, counts


def test_a_model_is_refused_to_other_threads_while_it_writes_a_file(large_model, tmp_path):
    path = str(tmp_path / "large.lp")
    writer = threading.Thread(target=large_model.write, args=(path,))
    writer.start()
    refused = None
    try:
        while refused is None and writer.is_alive():
            try:
                large_model.NumVars
            except qp.QuorvexError as error:
                refused = error
    finally:
        writer.join()
    assert refused is not None and refused.message == "The model is in use by another thread"
    assert large_model.NumVars == 100_000

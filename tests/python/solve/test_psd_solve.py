import numpy as np
import pytest
import scipy.sparse as sp

from quorvexpy import QVX

# Dense random graphs whose theta programs end a few digits short of the optimum with one interior point method
# from every setting it has; the other one finishes them. Their theta equals their stable number. Each
# graph lists the larger neighbours of node 0, 1, ... separated by ';'.
DENSE_GRAPHS = [
    (5, 20, "2,6,9,11,12,13,14,15,16,18,19;4,6,11,12,16,17,18;4,5,6,7,10,12,13,15,16,17,18,19;4,5,6,7,13,14,18,19;"
             "8,9,12,13,14,16,18,19;7,8,9,10,11,12,13,15,16,18;9,13,16,17,19;9,10,11,12,15,18;"
             "9,10,12,13,14,15,16,17,19;10,11,13,14;12,16,18,19;12,13,14,17,18;13,15,17;14,15,17;;17,18,19;19;;;"),
    (3, 16, "1,2,3,4,5,6,7,8,9,10,11,12,14,15;2,3,4,5,6,8,10,11,12,13,14,15;3,4,6,7,8,11,14,15;"
             "4,5,6,7,8,9,11,12,14,15;5,6,7,8,9,11,12,13,14,15;6,7,8,11,13,14,15;8,9,10,11,12,13,14;"
             "8,9,10,11,12,14,15;10,12;10,11,12,13,14;11,12,14,15;13,14,15;13,14;15;15;"),
    (4, 19, "1,2,4,6,7,8,9,10,11,14,15,16,17;2,4,5,6,7,8,9,10,11,13,15,16,17,18;4,5,6,7,8,9,11,12,14,15,16;"
             "4,5,6,7,8,9,11,12,15,18;5,7,9,11,12,13,15,17,18;6,7,9,10,11,12,14,15,16,17,18;9,10,12,13,14,15,16,17;"
             "8,10,11,13,14,15;10,11,12,14,16;10,11,14,15,16,17,18;11,12,13,14,15,16;12,13,14,15,17,18;"
             "13,14,15,16,17,18;14,16;15,16,17;16,17,18;18;18;"),
]


def assert_theta_program_solves(m, n, edges, theta):
    """max sum(X) st tr X = 1, X_ab = 0 on each edge, X psd: optimal at theta, with X feasible."""
    X = m.addPsdVar(obj=np.ones((n, n)))
    m.addConstr(np.eye(n) * X == 1)
    for a, b in edges:
        m.addConstr(sp.coo_matrix(([0.5, 0.5], ([a, b], [b, a])), shape=(n, n)) * X == 0)
    m.ModelSense = QVX.MAXIMIZE
    m.optimize()
    assert m.Status == QVX.OPTIMAL
    assert m.ObjVal == pytest.approx(theta, abs=1e-6)
    x = np.asarray(X.PsdX)
    assert np.trace(x) == pytest.approx(1.0, abs=1e-7)
    assert max(abs(x[a, b]) for a, b in edges) < 1e-7
    assert np.linalg.eigvalsh(x).min() > -1e-7


@pytest.mark.parametrize("theta, n, neighbours", DENSE_GRAPHS, ids=["random20", "random16", "random19"])
def test_theta_programs_of_dense_graphs_finish_optimal(m, theta, n, neighbours):
    edges = [(a, int(b)) for a, row in enumerate(neighbours.split(";")) for b in row.split(",") if b]
    assert_theta_program_solves(m, n, edges, theta)


@pytest.mark.parametrize("n", [9, 41], ids=["interior-point", "first-order"])
def test_theta_of_a_cycle_complement_on_either_route(m, n):
    # A row per non-edge: from about 40 vertices on these go to the first-order method, whose answer must meet
    # the interior point's tolerances.
    pairs = [(a, b) for b in range(n) for a in range(b + 2, n) if (a, b) != (n - 1, 0)]
    assert_theta_program_solves(m, n, pairs, 1 + 1 / np.cos(np.pi / n))


@pytest.mark.serial
@pytest.mark.parametrize("order", ["module-first", "csdp-first"])
def test_second_method_reads_no_parameter_file_prints_nothing_and_stops_in_time(run_python, tmp_path, order):
    # With libsdp loaded into the global scope ahead of the module, CSDP's calls bind to its own hooks, which read
    # the file, print and never stop: CSDP must then not be used.
    # The second method's own set-up would read these from the working directory: one iteration at loose
    # tolerances, printed.
    (tmp_path / "param.csdp").write_text("axtol=1e-1\natytol=1e-1\nobjtol=1e-1\nmaxiter=1\nprintlevel=3\n")
    theta, n, neighbours = DENSE_GRAPHS[0]
    done = run_python(f"""
        import ctypes, time
        if {order!r} == "csdp-first":
            ctypes.CDLL("libsdp.so.0", mode=ctypes.RTLD_GLOBAL)
        import numpy as np, scipy.sparse as sp
        from quorvexpy import Env, Model, QVX
        env = Env(empty=True)
        env.setParam("OutputFlag", 0)
        env.start()
        m = Model(env=env)
        n, neighbours = {n}, {neighbours!r}
        X = m.addPsdVar(obj=np.ones((n, n)))
        m.addConstr(np.eye(n) * X == 1)
        for a, row in enumerate(neighbours.split(";")):
            for b in filter(None, row.split(",")):
                m.addConstr(sp.coo_matrix(([0.5, 0.5], ([a, int(b)], [int(b), a])), shape=(n, n)) * X == 0)
        m.ModelSense = QVX.MAXIMIZE
        m.optimize()
        # Without CSDP this graph's theta ends short of the optimum, never at a wrong one.
        if m.Status == QVX.OPTIMAL or {order!r} == "module-first":
            assert m.Status == QVX.OPTIMAL and abs(m.ObjVal - {theta}) < 1e-6, (m.Status, m.ObjVal)
        # A max-cut relaxation whose interior point takes many seconds, stopped by MaxTime.
        n = 600
        weights = np.random.default_rng(1).random((n, n))
        m = Model(env=env)
        X = m.addPsdVar(obj=weights + weights.T)
        for i in range(n):
            m.addConstr(sp.coo_matrix(([1.0], ([i], [i])), shape=(n, n)) * X == 1)
        m.Params.MaxTime = 1
        start = time.monotonic()
        m.optimize()
        assert time.monotonic() - start < 4, time.monotonic() - start
    """)
    assert done.returncode == 0, done.stderr
    assert [line for line in done.stdout.splitlines() if not line.startswith("Set parameter")] == []

import os
import sys

import numpy as np
import pytest
import scipy.sparse as sp

import quorvexpy as qp
from quorvexpy import QVX, Column, Model, QuorvexError, Var


def var_data(v):
    return v.index, v.LB, v.UB, v.Obj, v.VType, v.VarName


def test_add_var_defaults_and_handle_list(m):
    m.addVar()
    x = m.addVar()
    assert var_data(x) == (1, 0.0, 1e20, 0.0, b"C", "")
    assert m.NumVars == 2 and m.getVars()[1] is x
    assert Model.addVar.__defaults__ == (0.0, 1e20, 0.0, "C", "", None)


@pytest.mark.parametrize("kwargs, expected", [
    (dict(lb=-1, ub=2.5, obj=3, vtype="I", name="x"), (-1.0, 2.5, 3.0, b"I", "x")),
    (dict(vtype="Integer"), (0.0, 1e20, 0.0, b"I", "")),
    (dict(vtype="B", name=None), (0.0, 1e20, 0.0, b"B", "")),
    (dict(ub=float("inf")), (0.0, 1e20, 0.0, b"C", "")),
    (dict(lb=np.float64(2), ub=np.int32(7)), (2.0, 7.0, 0.0, b"C", "")),
])
def test_add_var_arguments(m, kwargs, expected):
    assert var_data(m.addVar(**kwargs))[1:] == expected


@pytest.mark.parametrize("kwargs, error, message", [
    (dict(lb="a"), TypeError, None),
    (dict(vtype=5), TypeError, "Argument 'vtype' has incorrect type (expected str, got int)"),
    (dict(name=b"x"), TypeError, "Argument 'name' has incorrect type (expected str, got bytes)"),
    (dict(column=[1]), TypeError, "Argument 'column' has incorrect type (expected quorvexpy.Column, got list)"),
    (dict(vtype=None), TypeError, None),
    (dict(vtype="X"), QuorvexError, None),
    # No point meets these sides, and the engines assert on them and on coefficients at the infinity threshold.
    (dict(lb=float("inf")), QuorvexError, None),
    (dict(lb=-float("inf"), ub=-float("inf")), QuorvexError, None),
    (dict(obj=1e30), QuorvexError, None),
])
def test_add_var_refusals_add_nothing(m, kwargs, error, message):
    with pytest.raises(error) as info:
        m.addVar(**kwargs)
    if message:
        assert str(info.value) == message
    assert m.NumVars == 0 and m.getVars() == []
    assert m.addVar().index == 0


def test_add_var_with_column_merges_entries(m):
    x = m.addVar()
    rows = [m.addConstr(x <= i) for i in range(3)]
    column = Column([1.0, 2.0, 3.0, 0.0], [rows[2], rows[0], rows[2], rows[1]])
    y = m.addVar(column=column)
    col = m.getCol(y)
    # The library keeps no explicit zeros in its columns.
    assert [(col.getConstr(i).index, col.getCoeff(i)) for i in range(col.size())] == [(0, 2.0), (2, 4.0)]
    assert m.getCol(m.addVar(column=Column())).size() == 0


def test_add_var_refuses_uninitialised_column_and_foreign_rows(m):
    with pytest.raises(TypeError):
        m.addVar(column=Column.__new__(Column))
    other = Model()
    foreign = other.addConstr(other.addVar() <= 1)
    with pytest.raises(QuorvexError):
        m.addVar(column=Column(1.0, foreign))
    assert m.NumVars == 0


def test_add_vars_keys_and_names(m):
    v = m.addVars(2, 3, name="x")
    assert list(v.keys()) == [(i, j) for i in range(2) for j in range(3)]
    assert [t.index for t in v.values()] == list(range(6))
    assert [t.VarName for t in v.values()] == [f"x[{i},{j}]" for i in range(2) for j in range(3)]
    assert type(v) is qp.tupledict


@pytest.mark.parametrize("indices, keys", [
    (([1, 2],), [1, 2]),
    (([(1, 2), (3, 4)],), [(1, 2), (3, 4)]),
    (([(1, 2)], 2), [(1, 2, 0), (1, 2, 1)]),
    ((["a", "bc"],), ["a", "bc"]),
    ((["hot dog", "milk"], [b"xy"]), [("hot dog", b"xy"), ("milk", b"xy")]),
    ((True, 2), [(0, 0), (0, 1)]),
    ((0,), []),
    (([],), []),
])
def test_add_vars_index_sets(m, indices, keys):
    made = m.addVars(*indices)
    assert list(made.keys()) == keys
    assert all(made[key].index == i for i, key in enumerate(keys))


def test_add_vars_duplicate_keys_keep_both_variables(m):
    v = m.addVars([1, 1])
    assert len(v) == 1 and v[1].index == 1 and m.NumVars == 2


def test_add_vars_subscript_names(m):
    names = [t.VarName for t in m.addVars([("a b", 1), 2], ["c"], name="y").values()]
    assert names == ["y['ab',1,'c']", "y[2,'c']"]
    assert [t.VarName for t in m.addVars(2, name=None).values()] == ["", ""]
    assert [t.VarName for t in m.addVars(2, name=["p", "q"]).values()] == ["p", "q"]


@pytest.mark.parametrize("kwargs, lb, ub, obj, vtype", [
    (dict(), [0.0, 0.0], [1e20, 1e20], [0.0, 0.0], [b"C", b"C"]),
    (dict(lb=[1, 2], ub=np.array([3, 4]), obj=5, vtype=["B", "I"]), [1, 2], [3, 4], [5, 5], [b"B", b"I"]),
    (dict(lb=np.zeros(7), vtype="c"), [0, 0], [1e20, 1e20], [0, 0], [b"C", b"C"]),
    (dict(ub=None, vtype=np.array(["N", "S"])), [0, 0], [1e20, 1e20], [0, 0], [b"N", b"S"]),
    (dict(vtype=b"I", lb=-1.5), [-1.5, -1.5], [1e20, 1e20], [0, 0], [b"I", b"I"]),
])
def test_add_vars_attribute_forms(m, kwargs, lb, ub, obj, vtype):
    v = list(m.addVars(2, **kwargs).values())
    assert list(m.getAttr("LB", v)) == lb and list(m.getAttr("UB", v)) == ub
    assert list(m.getAttr("Obj", v)) == obj and list(m.getAttr("VType", v)) == vtype


@pytest.mark.parametrize("kwargs, error, message", [
    (dict(lb=[1, 2, 3]), ValueError, "lb doesn't have enough elements"),
    (dict(lb=[0, 0, 0]), ValueError, "lb doesn't have enough elements"),
    (dict(ub=[1]), ValueError, "ub doesn't have enough elements"),
    (dict(obj=[1, 2, 3, 4]), ValueError, "obj doesn't have enough elements"),
    (dict(vtype=["B"]), ValueError, "vtype doesn't have enough elements"),
    (dict(vtype=[1, 2]), TypeError, "vtype contains bad type int64 at 0"),
    (dict(vtype=5), TypeError, "vtype should be str or byte"),
    (dict(vtype=""), IndexError, None),
    (dict(name=["a"]), ValueError, "names doesn't have enough elements"),
    (dict(lb="x"), ValueError, None),
])
def test_add_vars_refusals_add_nothing(m, kwargs, error, message):
    with pytest.raises(error) as info:
        m.addVars(2, **kwargs)
    if message:
        assert str(info.value) == message
    assert m.NumVars == 0 and m.getVars() == []


def test_add_vars_argument_errors(m):
    with pytest.raises(ValueError, match="empty indices"):
        m.addVars()
    with pytest.raises(TypeError):
        m.addVars(2, 3, lbx=1)
    with pytest.raises(TypeError):
        m.addVars(1.5)
    assert Model.addVars.__kwdefaults__ == {"lb": 0.0, "ub": 1e20, "obj": 0.0, "vtype": "C", "name": ""}


def test_add_mvar_shapes_and_names(m):
    mv = m.addMVar((2, 2), lb=[1, 2, 3, 4], name="x")
    assert mv.shape == (2, 2)
    cells = mv.tolist()
    assert [v.VarName for row in cells for v in row] == ["x[0,0]", "x[0,1]", "x[1,0]", "x[1,1]"]
    assert [v.LB for row in cells for v in row] == [1, 2, 3, 4]
    assert m.addMVar(0).shape == (0,) and m.addMVar((2, 0)).shape == (2, 0)
    with pytest.raises(ValueError, match="empty shape"):
        m.addMVar(())


def test_add_psd_var_forms(m):
    p = m.addPsdVar(3)
    assert (p.index, p.Dim) == (0, 3) and m.getPsdVars() == [p]
    dense = np.array([[1.0, 0.0], [2.0, 3.0]])
    q = m.addPsdVar(5, dense, "Q")
    assert q.Dim == 2 and q.PsdVarName == "Q"
    assert np.asarray(q.PsdObj.todense() if sp.issparse(q.PsdObj) else q.PsdObj).any()
    s = m.addPsdVar(obj=sp.csr_matrix(dense))
    assert s.index == 2 and s.Dim == 2
    assert m.addPsdVar(obj=np.zeros((3, 3))).Dim == 3
    assert m.NumPsdVars == 4


def test_psd_var_sparse_duplicates_are_summed(m):
    # Two stored entries at one position and a stored zero: one entry is sent, with the sum.
    matrix = sp.coo_matrix(([1.0, 2.0, 0.0], ([0, 0, 1], [0, 0, 1])), shape=(2, 2))
    p = m.addPsdVar(obj=matrix)
    assert np.asarray(p.PsdObj if not sp.issparse(p.PsdObj) else p.PsdObj.todense())[0, 0] == 3.0


@pytest.mark.parametrize("kwargs, error, message", [
    (dict(), ValueError, "one of arguments {`dim`, `obj`} should be provided"),
    (dict(dim=-1), ValueError, "one of arguments {`dim`, `obj`} should be provided"),
    (dict(obj=np.zeros((2, 3))), ValueError, "obj should be a square matrix"),
    (dict(obj=[[1.0]]), TypeError, "obj should be a numpy 2d-array or scipy sparse matrix"),
    (dict(obj=np.zeros(3)), TypeError, "obj should be a numpy 2d-array or scipy sparse matrix"),
    (dict(obj=np.array([[None, 1], [1, 0]])), TypeError, None),
    (dict(dim=2, name=None), TypeError, None),
    (dict(dim="a"), TypeError, None),
])
def test_add_psd_var_refusals_add_nothing(m, kwargs, error, message):
    with pytest.raises(error) as info:
        m.addPsdVar(**kwargs)
    if message:
        assert str(info.value) == message
    assert m.NumPsdVars == 0 and m.getPsdVars() == []


def test_building_on_a_disposed_model_raises():
    m = Model()
    m.dispose()
    for call in (m.addVar, lambda: m.addVars(2), lambda: m.addPsdVar(2)):
        with pytest.raises(QuorvexError):
            call()


def test_variables_hold_no_stray_references(m):
    name, lb, keys = "v", [1.0, 2.0, 3.0, 4.0], ["a", "b"]
    before = [sys.getrefcount(o) for o in (name, lb, keys)]
    for _ in range(200):
        m.addVar(name=name)
        m.addVars(2, keys, lb=lb, vtype="I", name=name)
    assert [sys.getrefcount(o) for o in (name, lb, keys)] == before


@pytest.mark.parametrize("refusal", [
    lambda m: m.addVars(2, lb=[1, 2, 3]),
    lambda m: m.addVars(2, vtype=[1, 2]),
    lambda m: m.addVars(2, name=["a"]),
    lambda m: m.addVar(column=Column.__new__(Column)),
    lambda m: m.addPsdVar(obj=np.zeros((2, 3))),
])
def test_refused_variables_do_not_leak(m, assert_no_leak, refusal):
    def refused():
        try:
            refusal(m)
        except (TypeError, ValueError):
            pass

    # numpy's own caches settle first (type discovery of the converted lists).
    for _ in range(1000):
        refused()
    assert_no_leak(refused)


def test_refused_block_of_variables_appends_nothing(m):
    with pytest.raises(QuorvexError):
        m.addVars(3, vtype="X")
    assert m.NumVars == 0 and m.getVars() == []
    assert [v.index for v in m.addVars(2).values()] == [0, 1]


@pytest.mark.parametrize("indices", [(2 ** 31,), (2 ** 16, 2 ** 16)])
def test_blocks_beyond_the_library_limit_are_refused_before_anything_is_made(m, indices):
    with pytest.raises(OverflowError, match="too many variables for one call"):
        m.addVars(*indices)
    assert m.NumVars == 0


@pytest.mark.parametrize("call", [
    lambda m: m.addVar(name="a\0b"),
    lambda m: m.addVars(2, name=["a", "b\0c"]),
    lambda m: m.addMVar(2, name="x\0"),
])
def test_names_with_a_nul_character_are_refused(m, call):
    with pytest.raises(ValueError, match="embedded null character"):
        call(m)
    assert m.NumVars == 0


@pytest.mark.skipif("libasan" in os.environ.get("LD_PRELOAD", ""),
                    reason="AddressSanitizer's shadow memory does not fit an address-space limit")
def test_a_matrix_shape_too_large_for_the_library_is_refused_before_any_allocation(run_python):
    # Under a 2 GB address-space limit: counting the cells first is what keeps this from a MemoryError.
    done = run_python("""
        import resource
        import quorvexpy
        resource.setrlimit(resource.RLIMIT_AS, (2 << 30, 2 << 30))
        m = quorvexpy.Model()
        for shape in [(2 ** 31, 2), [2 ** 16, 2 ** 16], 2 ** 40, (2 ** 70, 1)]:
            try:
                m.addMVar(shape)
            except OverflowError as error:
                print(type(error).__name__)
        print(m.addMVar((2 ** 31, 0)).shape, m.NumVars)
    """)
    assert done.returncode == 0, done.stderr
    assert done.stdout.split("\n")[:5] == ["OverflowError"] * 4 + ["(2147483648, 0) 0"]

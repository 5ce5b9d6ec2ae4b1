import numpy as np
import pytest
import scipy.sparse as sp

from quorvexpy import QVX, Model, QuorvexError
from text_models import read_model

LP = """\
Maximize
 obj: 3 x + 2 y + z + 0 b
Subject To
 c1: x + y + z + b <= 4
 c2: x + 3 y <= 6
Bounds
 0 <= x <= 3
 0 <= z <= 10
Binary
 b
End
"""

# Two semidefinite variables, 3 x 3 and 2 x 2, with objective coefficients on a few entries.
CBF = """\
VER
3

OBJSENSE
MIN

PSDVAR
2
3
2

OBJFCOORD
4
0 0 0 1.0
0 2 1 0.5
1 1 1 2.0
1 0 0 1.0
"""


@pytest.fixture
def lp(tmp_path, capsys):
    model = read_model(tmp_path, "small.lp", LP)
    model.Params.LogToConsole = 0
    capsys.readouterr()
    yield model
    model.dispose()


@pytest.fixture
def psd(tmp_path):
    model = read_model(tmp_path, "psd.cbf", CBF)
    yield model
    model.dispose()


# --- reading ---------------------------------------------------------------------------------------------------------

@pytest.mark.parametrize("spelling", ["NumVars", "numvars", "NUMVARS"])
def test_model_attribute_names_ignore_case(lp, spelling):
    assert lp.getAttr(spelling) == 4
    assert getattr(lp, spelling) == 4


@pytest.mark.parametrize("name, expected, kind", [
    ("NumVars", 4, np.int32),
    ("NumConstrs", 2, np.int32),
    ("ModelSense", -1, np.int32),
    ("ObjCon", 0.0, np.float64),
    ("ModelName", "", str),
])
def test_model_level_reads_by_type(lp, name, expected, kind):
    for value in lp.getAttr(name), getattr(lp, name):
        assert type(value) is kind and value == expected


def test_solution_reads_for_all_variables_in_one_call(lp):
    lp.optimize()
    assert lp.getAttr("objval") == pytest.approx(lp.ObjVal)
    assert lp.getAttr("mip_gapabs") == lp.getAttr("MIP/GapAbs")
    xs = lp.getVars()
    values = lp.getAttr("X", xs)
    assert values == [x.X for x in xs]
    assert 3 * values[0] + 2 * values[1] + values[2] == pytest.approx(lp.ObjVal)
    assert lp.getAttr("X", xs[::-1]) == values[::-1]
    assert lp.getAttr("x", np.array(xs, dtype=object)) == values


def test_char_attribute_reads_one_byte_bytes(lp):
    assert lp.getAttr("VType", lp.getVars()) == [b"C", b"C", b"C", b"B"]
    assert lp.getVars()[3].vtype == b"B"
    with pytest.raises(AttributeError) as error:
        lp.getAttr("VType")
    assert str(error.value) == "Attribute `VType` does not exist"


def test_string_attributes_per_object(lp):
    assert lp.getAttr("VarName", lp.getVars()) == ["x", "y", "z", "b"]
    assert lp.getAttr("constrname", lp.getConstrs()) == ["c1", "c2"]


@pytest.mark.parametrize("name, through", [
    ("X", "model"),         # a variable attribute read at model level
    ("ObjVal", "var"),      # a model attribute read through variables
    ("X", "constr"),        # a variable attribute read through constraints
    ("NoSuchAttr", "model"),
    ("Num_Vars", "model"),
])
def test_wrong_kind_or_unknown_name_reads_like_a_missing_attribute(lp, name, through):
    with pytest.raises(AttributeError) as error:
        if through == "model":
            lp.getAttr(name)
        elif through == "var":
            lp.getAttr(name, lp.getVars())
        else:
            lp.getAttr(name, lp.getConstrs())
    assert str(error.value) == f"Attribute `{name}` does not exist"


@pytest.mark.parametrize("name", ["X", "NoSuchAttr", "Num_Vars"])
def test_attribute_syntax_on_the_model_refuses_a_missing_attribute(lp, name):
    with pytest.raises(AttributeError) as error:
        getattr(lp, name)
    assert str(error.value) == f"Attribute `{name}` does not exist"


def test_attribute_syntax_reads_the_solution_only_while_there_is_one(lp):
    x = lp.getVars()[0]
    lp.optimize()
    for value, expected in (lp.ObjVal, lp.getAttr("ObjVal")), (x.X, lp.getAttr("X", [x])[0]), (x.UB, x.getAttr("UB")):
        assert type(value) is np.float64 and value == expected
    lp.reset()
    for read in (lambda: lp.ObjVal), (lambda: x.X):
        with pytest.raises(QuorvexError) as error:
            read()
        assert error.value.errno == QVX.Error.NO_SOLN
    lp.dispose()
    for read in (lambda: lp.NumVars), (lambda: x.LB):
        with pytest.raises(QuorvexError, match="disposed"):
            read()


def test_a_value_read_by_attribute_syntax_stays_as_it_was_read(lp):
    lp.optimize()
    xs = lp.getVars()
    expected = lp.getAttr("X", xs)
    assert len(set(expected)) > 1
    held = []
    for v, value in zip(xs, expected):
        v.X                                                   # read and dropped
        held.append(v.X)
        v.UB
        assert type(held[-1]) is np.float64 and held[-1] == value
    assert held == expected
    kept = xs[0].X
    lp.setAttr("UB", xs[0], 2.5)
    assert xs[0].UB == 2.5 and kept == expected[0]


def test_attribute_syntax_on_a_model_subclass_goes_through_its_getattr():
    seen = []

    class Traced(Model):
        def getAttr(self, name, objs=None):
            seen.append(name)
            return super().getAttr(name, objs)

    model = Traced()
    assert model.NumVars == 0 and model.numvars == 0 and seen == ["NumVars", "numvars"]
    model.dispose()


def test_library_failure_raises_with_its_code(lp):
    with pytest.raises(QuorvexError) as error:
        lp.getAttr("X", lp.getVars())  # not solved yet
    assert error.value.errno == QVX.Error.NO_SOLN


def test_handles_of_another_model_are_refused(lp, tmp_path):
    other = read_model(tmp_path, "other.lp", LP)
    with pytest.raises(QuorvexError):
        lp.getAttr("LB", other.getVars())
    with pytest.raises(QuorvexError):
        lp.setAttr("LB", other.getVars(), [0.0] * 4)
    other.dispose()


@pytest.mark.parametrize("empty", [[], (), np.array([], dtype=object)], ids=["list", "tuple", "array"])
def test_no_handles_read_no_values_and_take_none(lp, empty):
    before = lp.getAttr("UB", lp.getVars())
    assert lp.getAttr("UB", empty) == []
    for values in [], np.array([]), [1.0]:
        lp.setAttr("UB", empty, values)
    assert lp.getAttr("UB", lp.getVars()) == before
    with pytest.raises(ValueError, match="invalid newvalues"):
        lp.setAttr("UB", empty, 1.0)


def test_objects_are_read_through_index_when_not_exact_handles(lp):
    class Stand:
        def __init__(self, index):
            self.index = index

    assert lp.getAttr("UB", lp.getVars())[:2] == [3.0, 1e20]
    assert lp.getAttr("UB", [lp.getVars()[0], Stand(2)]) == [3.0, 10.0]


def test_use_after_dispose_raises(tmp_path):
    model = read_model(tmp_path, "gone.lp", LP)
    x = model.getVars()[0]
    model.dispose()
    with pytest.raises(QuorvexError):
        x.LB
    with pytest.raises(QuorvexError):
        x.LB = 1.0


def test_scalar_values_spread_through_handles(lp):
    x = lp.getVars()[0]
    x.UB = np.float32(2)
    x.VType = "I"
    x.VarName = "first"
    assert (x.UB, x.VType, x.VarName) == (2.0, b"I", "first")


# --- writing ---------------------------------------------------------------------------------------------------------

def test_model_level_writes(lp):
    lp.setAttr("ObjCon", 2.5)
    lp.setAttr("ModelSense", [1, -1])   # only the first element in row-major order is written
    lp.setAttr("ModelName", "small")
    assert (lp.ObjCon, lp.ModelSense, lp.ModelName) == (2.5, 1, "small")
    with pytest.raises(IndexError):
        lp.setAttr("ObjCon", [])


@pytest.mark.parametrize("values", [
    [7, 7, 7, 7],
    (7.0, 7.0, 7.0, 7.0, 99.0),           # surplus ignored
    np.full(4, 7.0),
    np.full(8, 7.0)[::2],                 # not contiguous
    np.full((2, 2), 7, dtype=np.int64),   # row-major
    np.asfortranarray(np.full((2, 2), 7.0)),
    [[7, 7], [7, 7]],
    (7.0 for _ in range(4)),
    sp.coo_matrix(np.full((2, 2), 7.0)),
    sp.csr_array(np.full((1, 4), 7.0)),
])
def test_per_object_value_forms(lp, values):
    lp.setAttr("UB", lp.getVars(), values)
    assert lp.getAttr("UB", lp.getVars()) == [7.0] * 4


def test_values_keep_their_row_major_order(lp):
    fortran = np.asfortranarray([[1.0, 2.0], [3.0, 4.0]])
    lp.setAttr("Obj", lp.getVars(), fortran)
    assert lp.getAttr("Obj", lp.getVars()) == [1.0, 2.0, 3.0, 4.0]
    sparse = sp.csr_matrix([[0.0, 5.0], [6.0, 0.0]])
    lp.setAttr("Obj", lp.getVars(), sparse)
    assert lp.getAttr("Obj", lp.getVars()) == [0.0, 5.0, 6.0, 0.0]
    # The caller's array is read, never rearranged.
    view = fortran.T
    lp.setAttr("Obj", lp.getVars(), view)
    assert fortran.flags.f_contiguous and view[0, 1] == 3.0


def test_too_few_values_are_refused_before_the_library_is_called(lp):
    before = lp.getAttr("UB", lp.getVars())
    for values in ([1.0, 2.0], np.ones(3), [[1.0]], iter([1.0])):
        with pytest.raises(ValueError):
            lp.setAttr("UB", lp.getVars(), values)
    assert lp.getAttr("UB", lp.getVars()) == before


@pytest.mark.parametrize("name, objs, value", [
    ("Obj", "vars", 1e30),
    ("Obj", "vars", -1e20),
    ("LB", "vars", float("inf")),
    ("UB", "vars", -1e25),
    ("RHS", "constrs", -float("inf")),
])
def test_values_no_engine_can_take_are_refused_and_change_nothing(lp, name, objs, value):
    handles = lp.getVars() if objs == "vars" else lp.getConstrs()
    before = lp.getAttr(name, handles)
    with pytest.raises(QuorvexError) as error:
        lp.setAttr(name, handles, [1.0] * (len(handles) - 1) + [value])
    assert error.value.errno == QVX.Error.MODEL_INPUT_ERROR
    assert lp.getAttr(name, handles) == before
    lp.optimize()
    assert lp.Status == QVX.Status.OPTIMAL


def test_int_and_char_writes(lp):
    lp.setAttr("VType", lp.getVars(), ["I", "C", "B", "C"])
    assert lp.getAttr("VType", lp.getVars()) == [b"I", b"C", b"B", b"C"]
    lp.setAttr("VType", lp.getVars()[:2], np.array([b"B", b"I"], dtype="c"))
    assert lp.getAttr("VType", lp.getVars()[:2]) == [b"B", b"I"]
    lp.setAttr("ModelSense", 1.9)   # converted to a 32-bit int
    assert lp.ModelSense == 1


def test_string_writes(lp):
    xs = lp.getVars()
    lp.setAttr("VarName", xs, ["a", "b", "c", "d"])
    assert lp.getAttr("VarName", xs) == ["a", "b", "c", "d"]
    lp.setAttr("VarName", xs, np.array([["p", "q"], ["r", "s"]], dtype=object))
    assert lp.getAttr("VarName", xs) == ["p", "q", "r", "s"]
    xs[0].VarName = "\u00e9t\u00e9"
    assert xs[0].VarName == "\u00e9t\u00e9"
    with pytest.raises(TypeError):
        lp.setAttr("VarName", xs, [1, 2, 3, 4])
    with pytest.raises(ValueError):
        lp.setAttr("VarName", xs[:1], ["a\0b"])


def test_too_few_texts_raise_index_error_at_the_first_missing_position(lp):
    xs = lp.getVars()
    with pytest.raises(IndexError, match="index 2 is out of bounds"):
        lp.setAttr("VarName", xs, ["a", "b"])
    assert lp.getAttr("VarName", xs) == ["x", "y", "z", "b"]


@pytest.mark.parametrize("values", [["IC", "BB", "C", "C"], ["I", "", "C", "C"], np.array(["IC"] * 4)])
def test_character_values_longer_or_shorter_than_one_character_are_refused(lp, values):
    xs = lp.getVars()
    with pytest.raises(ValueError, match="one character"):
        lp.setAttr("VType", xs, values)
    with pytest.raises(ValueError, match="one character"):
        xs[0].VType = "IC"
    assert lp.getAttr("VType", xs) == [b"C", b"C", b"C", b"B"]


@pytest.mark.parametrize("name, values", [("UB", [2.0, 9.0]), ("VarName", ["p", "q"])])
def test_a_list_mixing_handle_kinds_is_refused_before_anything_changes(lp, name, values):
    x = lp.getVars()[0]
    c = lp.getConstrs()[1]
    before = [x.getAttr(name), c.getAttr("RHS")]
    for objs in ([x, c], np.array([x, c], dtype=object)):
        with pytest.raises(TypeError, match="mix kinds"):
            lp.setAttr(name, objs, values)
        with pytest.raises(TypeError, match="mix kinds"):
            lp.getAttr(name, objs)
    assert [x.getAttr(name), c.getAttr("RHS")] == before


@pytest.mark.parametrize("name, objs", [("ObjCon", "vars"), ("LB", None), ("VType", None)])
def test_writes_through_the_wrong_kind_are_refused(lp, name, objs):
    with pytest.raises(AttributeError) as error:
        if objs is None:
            lp.setAttr(name, 1.0)
        else:
            lp.setAttr(name, lp.getVars(), [1.0] * 4)
    assert str(error.value) == f"Attribute `{name}` does not exist"


# --- matrix attributes -----------------------------------------------------------------------------------------------

def test_matrix_read_picks_sparse_or_dense_by_density(psd):
    big, small = psd.getPsdVars()
    sparse, dense = psd.getAttr("PsdObj", [big, small])
    assert isinstance(sparse, sp.coo_matrix) and sparse.shape == (3, 3)
    expected = np.zeros((3, 3))
    expected[0, 0] = 1.0
    expected[2, 1] = expected[1, 2] = 0.5
    np.testing.assert_array_equal(sparse.toarray(), expected)
    assert isinstance(dense, np.ndarray) and dense.dtype == np.float64 and dense.shape == (2, 2)


@pytest.mark.parametrize("matrix", [
    np.array([[1.0, 2.0, 0.0], [2.0, 0.0, 0.0], [0.0, 0.0, 3.0]]),
    sp.coo_matrix(([1.0, 2.0, 2.0, 3.0], ([0, 0, 1, 2], [0, 1, 0, 2])), shape=(3, 3)),
    sp.csr_array(np.array([[1.0, 2.0, 0.0], [2.0, 0.0, 0.0], [0.0, 0.0, 3.0]])),
    [[1, 2, 0], [2, 0, 0], [0, 0, 3]],
])
def test_matrix_write_round_trip(psd, matrix):
    big = psd.getPsdVars()[0]
    psd.setAttr("PsdObj", [big], [matrix])
    (back,) = psd.getAttr("PsdObj", [big])
    back = back.toarray() if sp.issparse(back) else back
    np.testing.assert_array_equal(back, [[1, 2, 0], [2, 0, 0], [0, 0, 3]])


def test_repeated_sparse_positions_are_summed(psd):
    big = psd.getPsdVars()[0]
    psd.setAttr("PsdObj", [big], [sp.coo_matrix(([1.0, 2.0, 4.0], ([0, 0, 2], [0, 0, 2])), shape=(3, 3))])
    (back,) = psd.getAttr("PsdObj", [big])
    np.testing.assert_array_equal(sp.coo_matrix(back).toarray(), np.diag([3.0, 0.0, 4.0]))


UPPER_ONLY = np.array([[1.0, 4.0, 0.0], [0.0, 2.0, 6.0], [0.0, 0.0, 3.0]])
BOTH_TRIANGLES = np.array([[1.0, 4.0, 0.0], [2.0, 2.0, 6.0], [0.0, 0.0, 3.0]])


@pytest.mark.parametrize("convert", [np.asarray, sp.coo_matrix, sp.csr_matrix])
@pytest.mark.parametrize("given, meant", [
    (UPPER_ONLY, UPPER_ONLY + np.triu(UPPER_ONLY, 1).T),
    (UPPER_ONLY.T, UPPER_ONLY + np.triu(UPPER_ONLY, 1).T),
    (BOTH_TRIANGLES, (BOTH_TRIANGLES + BOTH_TRIANGLES.T) / 2),
])
def test_non_symmetric_objective_matrix_is_symmetrised(psd, convert, given, meant):
    big = psd.getPsdVars()[0]
    psd.setAttr("PsdObj", [big], [convert(given)])
    (back,) = psd.getAttr("PsdObj", [big])
    np.testing.assert_array_equal(sp.coo_matrix(back).toarray(), meant)


def test_all_zero_matrix_reads_back(psd):
    big, small = psd.getPsdVars()
    psd.setAttr("PsdObj", [big], [np.zeros((3, 3))])
    zero, dense = psd.getAttr("PsdObj", [big, small])
    zero = zero.toarray() if sp.issparse(zero) else zero
    np.testing.assert_array_equal(zero, np.zeros((3, 3)))
    assert dense.shape == (2, 2)


def test_matrix_write_errors(psd):
    big, small = psd.getPsdVars()
    with pytest.raises(ValueError) as error:
        psd.setAttr("PsdObj", [big], [np.zeros((2, 2, 2))])
    assert str(error.value) == "Expect a numpy 2d-array or scipy sparse matrix"
    with pytest.raises(ValueError):
        psd.setAttr("PsdObj", [big, small], [np.eye(3)])          # fewer matrices than objects
    with pytest.raises(ValueError):
        psd.setAttr("PsdObj", [big], [np.eye(3), np.eye(2)])     # more matrices than objects
    with pytest.raises(AttributeError) as error:
        psd.setAttr("psdobj", [np.eye(3)])                       # model level
    assert str(error.value) == "Attribute `psdobj` does not exist"


def test_attribute_access_does_not_leak(lp, assert_no_leak):
    xs = lp.getVars()
    values = np.arange(4, dtype=float)

    def cycle():
        lp.setAttr("Obj", xs, values)
        lp.getAttr("Obj", xs)
        lp.getAttr("VType", xs)
        lp.getAttr("VarName", xs)
        lp.setAttr("VarName", xs, ["n"] * 4)

    assert_no_leak(cycle, rounds=20000)


def test_attribute_syntax_reads_do_not_leak(lp, assert_no_leak):
    lp.optimize()
    xs = lp.getVars()

    def cycle():
        held = [v.X for v in xs]
        for v in xs:
            v.X
        assert held[0] == xs[0].X and lp.ObjVal == lp.ObjVal

    assert_no_leak(cycle, rounds=20000)

import numpy as np
import pytest

from quorvexpy import Column, Constr, QuorvexError, Var


@pytest.fixture
def rows():
    return [Constr() for _ in range(3)]


def terms(column):
    return [(column.getCoeff(i), column.getConstr(i)) for i in range(column.size())]


def test_empty_columns():
    assert Column().size() == 0 and Column(None, None).size() == 0


@pytest.mark.parametrize("coeffs, constrs, message", [
    ([1, 2], None, "Argument `constrs` cannot be None"),
    (None, [1], "Argument `coeffs` cannot be None"),
])
def test_one_missing_argument_raises(coeffs, constrs, message):
    with pytest.raises(QuorvexError) as info:
        Column(coeffs, constrs)
    assert info.value.message == message and info.value.errno == -1


def test_sequence_and_scalar_forms(rows):
    c0, c1, c2 = rows
    column = Column([1, 2, 3], [c0, c1, c2])
    assert terms(column) == [(1.0, c0), (2.0, c1), (3.0, c2)]
    assert all(type(coeff) is float for coeff, _ in terms(column))
    assert terms(Column(3, c0)) == [(3.0, c0)]
    assert terms(Column("2", c0)) == [(2.0, c0)]
    assert terms(Column(np.array([4, 5]), (c0, c1))) == [(4.0, c0), (5.0, c1)]


def test_failed_terms_leave_the_lists_in_step(rows):
    c0, c1, _ = rows
    column = Column()
    with pytest.raises(QuorvexError, match="Expect a list of constr"):
        column.addTerms([1, 2], [c0, 5])
    assert terms(column) == [(1.0, c0)]
    with pytest.raises(QuorvexError, match="Expect a constr"):
        column.addTerms(1, [c0])
    with pytest.raises(IndexError):
        column.addTerms([1, 2, 3], [c0, c1])
    with pytest.raises(ValueError):
        column.addTerms(["x"], [c0])
    with pytest.raises(QuorvexError, match="Expect a list of constr"):
        column.addTerms([1], [Var()])
    assert terms(column) == [(1.0, c0), (1.0, c0), (2.0, c1)]
    column.addTerms([7], [c0, c1])  # surplus constraints are ignored
    assert column.size() == 4


def test_indexing_terms(rows):
    column = Column([1, 2], rows[:2])
    assert column.getCoeff(-1) == 2.0 and column.getConstr(1.7) is rows[1]
    with pytest.raises(IndexError, match="list index out of range"):
        column.getCoeff(column.size())


def test_copy_is_independent(rows):
    column = Column([1, 2], rows[:2])
    other = column.copy()
    other.addTerms(3, rows[2])
    assert column.size() == 2 and terms(other)[:2] == terms(column)


def test_remove_by_position_and_by_constraint():
    c0, c1 = Constr(), Constr()  # both unbound at index 0: the same row for sameAs
    column = Column([1, 2, 3], [c0, c1, c0])
    column.remove(True)
    assert [coeff for coeff, _ in terms(column)] == [1.0, 3.0]
    column.remove(c1)
    assert column.size() == 0
    column = Column([1, 2], [c0, c1])
    column.remove(-1)
    assert terms(column) == [(1.0, c0)]
    for item in ("c", 1.0, np.int64(0)):
        with pytest.raises(TypeError, match="Argument `item` should be an integer or constr"):
            column.remove(item)
    with pytest.raises(IndexError):
        column.remove(5)


def test_clear_and_reinitialise(rows):
    column = Column([1], rows[:1])
    column.clear()
    assert column.size() == 0
    column.addTerms(1, rows[0])
    with pytest.raises(QuorvexError):
        column.__init__(None, [rows[0]])
    assert column.size() == 0


def test_uninitialised_column_fails_cleanly(rows):
    column = Column.__new__(Column)
    with pytest.raises(TypeError):
        column.size()
    with pytest.raises(TypeError):
        column.getCoeff(0)
    with pytest.raises(AttributeError, match="'NoneType' object has no attribute 'append'"):
        column.addTerms(1, rows[0])


def test_listing():
    assert dir(Column) == ["addTerms", "clear", "copy", "getCoeff", "getConstr", "remove", "size"]


def test_cycles_through_columns_are_collected(assert_no_leak):
    class Row(Constr):
        pass

    def action():
        row = Row()
        column = Column(1.0, row)
        row.__dict__["column"] = column  # column -> its list -> row -> row's dict -> column

    assert_no_leak(action, rounds=10000)

import copy
import pickle

import numpy as np
import pytest

import quorvexpy as qp

PROTOCOLS = range(pickle.HIGHEST_PROTOCOL + 1)
LIST_REFUSAL = "self.list_ cannot be converted to a Python object for pickling"
HANDLE_REFUSAL = "self.mdl_ cannot be converted to a Python object for pickling"

# class, accepted checksums (the written one first), field names in state order
LAYOUTS = [
    (qp.Operand, (0xe3b0c44, 0xda39a3e, 0xd41d8cd), ()),
    (qp.tuplelist, (0x7a47fbf, 0x7237cf7, 0xf6bc9d3), ("tuple_index_", "wildcard_")),
    (qp.tupledict, (0x834c73b, 0x54744be, 0x5f2a4ad), ("keys_",)),
    (qp.Column, (0x2a3a231, 0xc703916, 0xf98b386), ("coeffs_", "constrs_")),
    (qp.LinExpr, (0x82fd631, 0x44eafa2, 0x0317f5f), ("coeffs_", "constant_", "vars_")),
    (qp.QuadExpr, (0x273855f, 0x08e3da0, 0x8d22c2f), ("coeffs_", "lin_", "vars1_", "vars2_")),
    (qp.PsdExpr, (0x9e58bed, 0xce4d3f0, 0xd0de8d5), ("coeffs_", "lin_", "vars_")),
    (qp.TempConstr, (0x4b64fd6, 0xe99d4a0, 0x057b779), ("expr_", "lhs_", "rhs_")),
    (qp.MVar, (0x68af3d6, 0xc8693f5, 0xb948fef), ("vararr_",)),
    (qp.MConstr, (0x170288c, 0xba0fd60, 0x73171cd), ("constrarr_",)),
    (qp.MQConstr, (0x170288c, 0xba0fd60, 0x73171cd), ("constrarr_",)),
    (qp.MLinExpr, (0x03d4a69, 0xeffeb6f, 0x5519b9f), ("linexprarr_",)),
    (qp.MQuadExpr, (0x6b892d3, 0x0ae4823, 0xbabc00b), ("quadexprarr_",)),
]


def reconstructor(cls):
    return getattr(qp, "_unpickle_" + cls.__name__)


def round_trips(obj):
    """The object after a trip through every pickle protocol."""
    return [pickle.loads(pickle.dumps(obj, protocol)) for protocol in PROTOCOLS]


class Tagged(qp.Operand):
    pass


class TaggedList(qp.tuplelist):
    pass


def test_operand_uses_the_args_form_and_a_subclass_carries_its_dictionary():
    assert qp.Operand().__reduce__() == (qp._unpickle_Operand, (qp.Operand, 0xe3b0c44, ()))
    assert all(type(o) is qp.Operand for o in round_trips(qp.Operand()))
    tagged = Tagged()
    tagged.label = "t"
    assert tagged.__reduce__() == (qp._unpickle_Operand, (Tagged, 0xe3b0c44, None), ({"label": "t"},))
    for back in round_trips(tagged) + [copy.copy(tagged), copy.deepcopy(tagged)]:
        assert type(back) is Tagged and back.label == "t"


def test_tuplelist_round_trip_keeps_rows_wildcard_and_query_results():
    tl = qp.tuplelist([(1, "a"), (1, "b"), (2, "a")], wildcard="?")
    before = tl.select(1, "?")
    assert tl.tuple_index_ is not None
    for back in round_trips(tl) + [copy.copy(tl), copy.deepcopy(tl)]:
        assert type(back) is qp.tuplelist and back == tl and back.wildcard_ == "?"
        assert back.select(1, "?") == before and back.select("?", "a") == [(1, "a"), (2, "a")]
    fresh = qp.tuplelist([(1, 2)])
    assert fresh.__reduce__()[1:3] == ((qp.tuplelist, 0x7a47fbf, None), (None, "*"))
    assert pickle.loads(pickle.dumps(fresh)).tuple_index_ is None


def test_tuplelist_subclass_comes_back_with_its_class_and_attributes():
    tl = TaggedList([1, 2, 3])
    tl.note = "n"
    for back in round_trips(tl) + [copy.deepcopy(tl)]:
        assert type(back) is TaggedList and back == [1, 2, 3] and back.note == "n"


def test_tupledict_round_trip_before_and_after_a_query():
    td = qp.tupledict({(1, "a"): 1.5, (2, "b"): 2.5, (1, "c"): 3.5})
    assert td.__reduce__()[1] == (qp.tupledict, 0x834c73b, (None,))
    assert td.select(1, "*") == [1.5, 3.5]
    assert td.__reduce__()[1][2] is None  # the built key list makes it the set-state form
    for back in round_trips(td) + [copy.copy(td), copy.deepcopy(td)]:
        assert type(back) is qp.tupledict and back == td and list(back) == list(td)
        assert back.select(1, "*") == [1.5, 3.5] and back.sum("*", "b").getConstant() == 2.5


def test_restored_indexes_that_do_not_describe_the_rows_are_not_trusted():
    tl = qp.tuplelist([(1, "a"), (2, "b")])
    tl.__setstate__(([{1: [1], 2: [0]}, {"a": [1]}], "*"))
    assert tl.select(1, "*") == [(1, "a")] and tl.select("*", "b") == [(2, "b")]
    td = qp.tupledict({(1, "a"): 1.0, (2, "b"): 2.0})
    td.__setstate__((qp.tuplelist([(2, "b"), (1, "a")]),))
    assert td.select(1, "*") == [1.0] and td.select(2, "*") == [2.0]


def test_column_without_terms_round_trips_and_one_with_a_constraint_refuses(m):
    for back in round_trips(qp.Column()) + [copy.deepcopy(qp.Column())]:
        assert type(back) is qp.Column and back.size() == 0
    x = m.addVar()
    c = m.addConstr(x <= 1)
    with pytest.raises(TypeError, match=HANDLE_REFUSAL):
        pickle.dumps(qp.Column([1.0], [c]))
    assert copy.copy(qp.Column([1.0], [c])).getConstr(0).sameAs(c)


def test_tempconstr_over_numbers_writes_its_fields_in_name_order():
    t = qp.TempConstr.new(3.0, 1.0, 2.0)
    assert t.__reduce__() == (qp._unpickle_TempConstr, (qp.TempConstr, 0x4b64fd6, None), (3.0, 1.0, 2.0))
    for back in round_trips(t) + [copy.copy(t)]:
        assert type(back) is qp.TempConstr and back.__reduce__() == t.__reduce__()


@pytest.mark.parametrize("empty", [lambda: qp.MVar.fromlist([]), lambda: qp.MConstr._fromlist([]),
                                   lambda: qp.MQConstr._fromlist([]), lambda: qp.MLinExpr.zeros((0,)),
                                   lambda: qp.MQuadExpr.zeros((0, 2))])
def test_empty_arrays_round_trip(empty):
    array = empty()
    for back in round_trips(array) + [copy.copy(array), copy.deepcopy(array)]:
        assert type(back) is type(array) and back.shape == array.shape


@pytest.mark.parametrize("make, message", [
    (lambda m, x: qp.LinExpr(), LIST_REFUSAL),
    (lambda m, x: 2 * x + 1, LIST_REFUSAL),
    (lambda m, x: x * x, LIST_REFUSAL),
    (lambda m, x: qp.PsdExpr(), LIST_REFUSAL),
    (lambda m, x: x <= 1, LIST_REFUSAL),
    (lambda m, x: qp._unpickle_TempConstr(qp.TempConstr, 0x4b64fd6, (x, None, 1.0)), HANDLE_REFUSAL),
    (lambda m, x: m.addVars(2, 2), HANDLE_REFUSAL),
    (lambda m, x: m.addMVar(3), HANDLE_REFUSAL),
    (lambda m, x: m.addMVar(3) * 2.0, LIST_REFUSAL),
    (lambda m, x: qp.tuplelist([(x, 1)]), HANDLE_REFUSAL),
    (lambda m, x: m, "self.cbdata_,self.mdl_ cannot be converted to a Python object for pickling"),
    (lambda m, x: m.Params, "self.env_ cannot be converted to a Python object for pickling"),
])
def test_objects_holding_raw_pointers_refuse_with_the_holders_message(m, make, message):
    obj = make(m, m.addVar())
    for protocol in PROTOCOLS:
        with pytest.raises(TypeError, match=message):
            pickle.dumps(obj, protocol)
    with pytest.raises(TypeError, match=message):
        copy.deepcopy(obj)


@pytest.mark.parametrize("make", [
    lambda x, y: 2 * x + 1,
    lambda x, y: x * y + 2 * x + 1,
    lambda x, y: Probe(2 * x + 1),
])
def test_shallow_copy_of_an_expression_is_independent(m, make):
    x, y, w = m.addVar(name="x"), m.addVar(name="y"), m.addVar(name="w")
    original = make(x, y)
    text = str(original)
    shallow = copy.copy(original)
    assert type(shallow) is type(original) and str(shallow) == text
    shallow *= 10
    shallow += w
    shallow.addTerms(1.0, w)
    assert str(original) == text
    assert str(shallow) != text


def test_error_round_trip_keeps_the_message_and_not_the_code():
    error = qp.QuorvexError(10002, "no memory here")
    for back in round_trips(error) + [copy.copy(error), copy.deepcopy(error)]:
        assert type(back) is qp.QuorvexError and back.message == "no memory here" and back.errno == -1


@pytest.mark.parametrize("cls, checksums, fields", LAYOUTS)
def test_reconstructors_accept_each_layout_checksum_and_refuse_others(cls, checksums, fields):
    for checksum in checksums:
        bare = reconstructor(cls)(cls, checksum, None)
        assert type(bare) is cls
    expected = (f"Incompatible checksums (0x1abc vs ({', '.join(f'0x{c:07x}' for c in checksums)})"
                f" = ({', '.join(fields)}))")
    with pytest.raises(pickle.PickleError) as raised:
        reconstructor(cls)(cls, 0x1abc, None)
    assert str(raised.value) == expected
    with pytest.raises(pickle.PickleError, match=r"^Incompatible checksums \(0x-1 vs"):
        reconstructor(cls)(cls, -1, None)


@pytest.mark.parametrize("rebuild, cls, checksum, error", [
    (qp._unpickle_LinExpr, qp.LinExpr, 1.5, TypeError),
    (qp._unpickle_LinExpr, qp.LinExpr, "0x82fd631", TypeError),
    (qp._unpickle_LinExpr, qp.LinExpr, 2 ** 31, OverflowError),
    (qp._unpickle_LinExpr, int, 0x82fd631, TypeError),
    (qp._unpickle_LinExpr, qp.QuadExpr, 0x82fd631, TypeError),
    (qp._unpickle_MVar, qp.MLinExpr, 0x68af3d6, TypeError),
    (qp._unpickle_Operand, qp.Var, 0xe3b0c44, TypeError),
    (qp._unpickle_Operand, 5, 0xe3b0c44, TypeError),
    (qp._unpickle_QuadExpr, qp.QuadExpr, 0x82fd631, pickle.PickleError),
])
def test_reconstructor_argument_errors(rebuild, cls, checksum, error):
    with pytest.raises(error):
        rebuild(cls, checksum, None)
    with pytest.raises(error):
        rebuild(cls, checksum, (None, 0.0, None))


def test_bare_objects_refuse_use_instead_of_crashing():
    bare = qp._unpickle_LinExpr(qp.LinExpr, 0x82fd631, None)
    with pytest.raises(TypeError, match="not initialized"):
        bare.size()
    assert bare.__reduce__() == (qp._unpickle_LinExpr, (qp.LinExpr, 0x82fd631, (None, 0.0, None)))
    quad = qp._unpickle_QuadExpr(qp.QuadExpr, 0x273855f, (None, None, None, None))
    with pytest.raises(TypeError):
        quad + 1


@pytest.mark.parametrize("cls, state, error, message", [
    (qp.LinExpr, [None, 0.0, None], TypeError, "Expected tuple, got list"),
    (qp.LinExpr, type("T", (tuple,), {})((None, 0.0, None)), TypeError, "Expected tuple, got T"),
    (qp.tuplelist, ([], 5), TypeError, "Expected unicode, got int"),
    (qp.tuplelist, ((), "*"), TypeError, "Expected list, got tuple"),
    (qp.tupledict, ([],), TypeError, "Cannot convert list to quorvexpy.tuplelist"),
    (qp.Column, ("x", None), TypeError, "Expected list, got str"),
    (qp.LinExpr, (1.0, 0.0, None), TypeError, "Cannot convert float to quorvexpy.List"),
    (qp.LinExpr, (None, None, None), TypeError, "must be real number, not NoneType"),
    (qp.LinExpr, (None, "x", None), TypeError, "must be real number, not str"),
    (qp.QuadExpr, (None, 5, None, None), TypeError, "Cannot convert int to quorvexpy.LinExpr"),
    (qp.PsdExpr, (None, None), ValueError, "holds 2 items, expected 3"),
    (qp.TempConstr, (), ValueError, "holds 0 items, expected 3"),
])
def test_malformed_states_raise(cls, state, error, message):
    checksum = dict((c, s[0]) for c, s, _ in LAYOUTS)[cls]
    with pytest.raises(error, match=message):
        reconstructor(cls)(cls, checksum, state)
    live = reconstructor(cls)(cls, checksum, None)
    with pytest.raises(error, match=message):
        live.__setstate__(state)


def test_a_failing_field_leaves_the_fields_before_it_assigned():
    tl = qp.tuplelist([1, 2])
    with pytest.raises(TypeError, match="Expected unicode, got int"):
        tl.__setstate__(([], 5))
    assert tl.tuple_index_ == [] and tl.wildcard_ == "*"
    assert tl.select(1) == [1]


def test_set_state_of_none_and_of_extra_items():
    with pytest.raises(TypeError, match="'NoneType' object is not subscriptable"):
        qp.Column().__setstate__(None)
    with pytest.raises(TypeError, match=r"object of type 'NoneType' has no len\(\)"):
        qp.Operand().__setstate__(None)
    plain = qp.Column()
    assert plain.__setstate__(([], [], {"ignored": 1})) is None
    assert not hasattr(plain, "ignored")
    tagged = Tagged()
    tagged.__setstate__(([("a", 1), ("b", 2)],))
    assert (tagged.a, tagged.b) == (1, 2)
    tagged.__setstate__(((("a", 3), ("b", 4)),))
    assert (tagged.a, tagged.b) == (3, 4)
    with pytest.raises(TypeError, match=r"^__reduce__\(\) takes exactly 0 positional arguments \(1 given\)$"):
        qp.Column().__reduce__(1)


class Probe(qp.LinExpr):
    pass


def term_lists(expr):
    """Copies of the coefficient and variable Lists of an expression, read from the state of a subclass instance."""
    coeffs, _, vars_, _ = Probe(expr).__reduce__()[2]
    return coeffs, vars_


def test_term_lists_of_different_lengths_are_refused(m):
    x, y = m.addVar(), m.addVar()
    short, long = term_lists(2 * x), term_lists(2 * x + 3 * y)
    with pytest.raises(ValueError, match="term lists that do not match"):
        qp._unpickle_LinExpr(qp.LinExpr, 0x82fd631, (short[0], 0.0, long[1]))
    e = qp.LinExpr()
    with pytest.raises(ValueError, match="term lists that do not match"):
        e.__setstate__((short[0], 0.0, None))
    with pytest.raises(TypeError, match="not initialized"):
        e.size()
    same = qp._unpickle_LinExpr(qp.LinExpr, 0x82fd631, (short[0], 4.0, short[1]))
    assert same.size() == 1 and same.getConstant() == 4.0 and same.getVar(0).sameAs(x)
    quad = qp.QuadExpr()
    with pytest.raises(ValueError, match="term lists that do not match"):
        quad.__setstate__((short[0], qp.LinExpr(), short[1], long[1]))
    with pytest.raises(ValueError, match="term lists that do not match"):
        quad.__setstate__((short[0], qp._unpickle_LinExpr(qp.LinExpr, 0x82fd631, None), short[1], short[1]))
    quad.__setstate__((short[0], qp.LinExpr(), short[1], short[1]))
    assert quad.size() == 1 and quad.getVar1(0).sameAs(x)


@pytest.mark.parametrize("state, message", [
    (([1.0, 2.0], ["c"]), "do not match"),
    (([1.0], ["c", "c"]), "do not match"),
    (([1.0], ["x"]), "hold other than Constr"),
])
def test_column_state_must_pair_coefficients_with_constraints(m, state, message):
    objects = {"c": m.addConstr(m.addVar() <= 1), "x": m.addVar()}
    coeffs, constrs = state[0], [objects[name] for name in state[1]]
    with pytest.raises(ValueError, match=f"Column state holds term lists that {message}"):
        qp._unpickle_Column(qp.Column, 0x2a3a231, (coeffs, constrs))
    column = qp.Column()
    with pytest.raises(ValueError, match=message):
        column.__setstate__((coeffs, constrs))
    with pytest.raises(TypeError):
        m.addVar(column=column)
    assert m.NumVars == 2


def test_error_reconstructor_restores_code_message_and_attributes():
    checksums = (0xd41db47, 0x8b85e0d, 0xfaf70de)
    for checksum in checksums:
        error = qp._unpickle_QuorvexError(qp.QuorvexError, checksum, (7, "seven", {"note": 1}))
        assert (error.errno, error.message, error.note) == (7, "seven", 1)
    with pytest.raises(pickle.PickleError, match=r"^Incompatible checksums \(0x0 vs \(0xd41db47, 0x8b85e0d, "
                                                 r"0xfaf70de\) = \(errno_, message_\)\)$"):
        qp._unpickle_QuorvexError(qp.QuorvexError, 0, None)
    with pytest.raises(OverflowError):
        qp._unpickle_QuorvexError(qp.QuorvexError, checksums[0], (2 ** 31, "big"))
    with pytest.raises(TypeError):
        qp._unpickle_QuorvexError(ValueError, checksums[0], None)


def test_missing_reconstructor_is_a_name_error(monkeypatch):
    monkeypatch.delattr(qp, "_unpickle_Column")
    with pytest.raises(NameError, match="name '_unpickle_Column' is not defined"):
        pickle.dumps(qp.Column())


def test_round_trips_and_refusals_do_not_leak(m, assert_no_leak):
    tl = qp.tuplelist([(1, "a"), (2, "b")])
    tl.select(1, "*")
    td = qp.tupledict({(1, 2): 3.0})
    x = m.addVar()

    def action():
        pickle.loads(pickle.dumps(tl))
        pickle.loads(pickle.dumps(td))
        try:
            pickle.dumps(x + 1)
        except TypeError:
            pass
        try:
            qp._unpickle_tuplelist(qp.tuplelist, 0x7a47fbf, ([], 1))
        except TypeError:
            pass

    assert_no_leak(action, rounds=10000)

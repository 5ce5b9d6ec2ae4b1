import copy
import pickle

import numpy as np
import pytest

import quorvexpy as qp

HANDLE_CLASSES = [qp.Var, qp.Constr, qp.QConstr, qp.SOS, qp.GenConstr, qp.PsdVar, qp.PsdConstr]


@pytest.mark.parametrize("cls", HANDLE_CLASSES)
def test_unbound_handle_has_index_zero_and_refuses_pickling(cls):
    handle = cls(1, 2, key=3)  # arguments are ignored
    assert handle.index == 0
    for action in (pickle.dumps, copy.copy, copy.deepcopy):
        with pytest.raises(TypeError, match="self.mdl_ cannot be converted to a Python object for pickling"):
            action(handle)


@pytest.mark.parametrize("cls", HANDLE_CLASSES)
def test_listing_names_the_documented_members(cls):
    assert {"index", "sameAs"} <= set(dir(cls))


@pytest.mark.parametrize("cls, keyword", [(qp.Var, "var"), (qp.Constr, "constr"), (qp.QConstr, "constr"),
                                          (qp.SOS, "sos"), (qp.GenConstr, "genconstr"), (qp.PsdVar, "var"),
                                          (qp.PsdConstr, "constr")])
def test_same_as_checks_the_class_and_accepts_its_keyword(cls, keyword):
    other = qp.Constr() if cls is not qp.Constr else qp.Var()
    with pytest.raises(TypeError, match=f"Argument '{keyword}' has incorrect type \\(expected quorvexpy.{cls.__name__}"):
        cls().sameAs(other)
    assert cls().sameAs(**{keyword: cls()})
    assert cls().sameAs(None) is False


TESTDATA = __import__("pathlib").Path(__file__).resolve().parents[2] / "data"


@pytest.fixture
def model(quiet_env):
    return qp.read(str(TESTDATA / "sample" / "exmip1.mps"), quiet_env)


def test_handle_lists_mirror_the_model(model):
    lists = [model.getVars(), model.getConstrs(), model.getQConstrs(), model.getPsdConstrs()]
    assert len(lists[0]) == model.NumVars and all(len(rows) == model.NumConstrs for rows in lists[1:])
    for handles in lists:
        assert [h.index for h in handles] == list(range(len(handles)))
    assert model.getSOSs() == [] and model.getGenConstrs() == [] and model.getPsdVars() == []
    assert type(model.getQConstrs()[0]) is qp.QConstr and type(model.getPsdConstrs()[0]) is qp.PsdConstr


def test_text_forms_show_the_solver_names(model):
    x, c = model.getVars()[0], model.getConstrs()[0]
    assert str(x) == repr(x) == f"<Var {x.VarName}>"
    assert str(c) == repr(c) == f"<Constr {c.ConstrName}>"


def test_subclass_text_forms_go_through_str():
    class Named(qp.SOS):
        def __str__(self):
            return "named"

    assert repr(Named()) == "named" and str(qp.SOS()) == "<SOS 0>"


def test_same_as_compares_model_and_index(model):
    x = model.getVars()[0]
    copy = model.copy()
    assert x.sameAs(model.getVars()[0])
    assert not x.sameAs(model.getVars()[1])
    assert not x.sameAs(copy.getVars()[0])
    assert not x.sameAs(qp.Var())


def test_attribute_syntax_both_ways(model):
    x = model.getVars()[1]
    x.ub = 2.0
    assert x.UB == 2.0 and x.getAttr("ub") == 2.0
    x.setAttr("UB", 3.0)
    assert x.__getattr__("uB") == 3.0
    with pytest.raises(AttributeError, match="Attribute `index` does not exist"):
        x.index = 5
    with pytest.raises(AttributeError, match="Attribute `RHS` does not exist"):
        x.RHS
    assert not hasattr(x, "nosuch")
    with pytest.raises(AttributeError):
        del x.UB
    with pytest.raises(TypeError, match="Argument 'attrname' has incorrect type"):
        x.getAttr(1)
    c = model.getConstrs()[0]
    c.RHS = 4.5
    assert c.rhs == 4.5 and model.getAttr("RHS", [c]) == [4.5]


@pytest.mark.parametrize("handle, name", [
    (lambda m: m.getVars()[1], "UB"),
    (lambda m: m.getVars()[1], "lb"),
    (lambda m: m.getVars()[1], "X"),
    (lambda m: m.getVars()[1], "VType"),
    (lambda m: m.getVars()[1], "VarName"),
    (lambda m: m.getVars()[1], "IISLB"),
    (lambda m: m.getConstrs()[0], "RHS"),
    (lambda m: m.getConstrs()[0], "ConstrName"),
    (lambda m: m.getConstrs()[0], "Slack"),
])
def test_attribute_syntax_reads_what_getattr_reads(model, handle, name):
    """Attribute syntax takes a shorter path for numbers; the value, its type and its errors stay getAttr's."""
    h = handle(model)

    def outcome(read):
        try:
            value = read()
            return type(value), value
        except (AttributeError, qp.QuorvexError) as error:
            return type(error), str(error)

    for _ in range(2):  # the first read resolves the name, the second uses what it learned
        before = outcome(lambda: h.getAttr(name))
        assert outcome(lambda: getattr(h, name)) == before
    model.optimize()
    assert outcome(lambda: getattr(h, name)) == outcome(lambda: h.getAttr(name))


def test_special_and_unknown_names_fail_without_a_solver_read(model):
    x = model.getVars()[0]
    for name in ("__array_interface__", "__array_struct__", "NoSuchAttribute", "RHS"):
        with pytest.raises(AttributeError, match=f"^Attribute `{name}` does not exist$"):
            getattr(x, name)
    # numpy probes each handle for the array protocols: a list of handles converts into an object array
    cells = np.array(model.getVars())
    assert cells.dtype == object and cells.tolist() == model.getVars()
    model.dispose()
    with pytest.raises(qp.QuorvexError, match="disposed"):
        x.X


def test_subclass_overrides_are_honoured(model):
    seen = []

    class Spy(qp.Constr):
        def getAttr(self, name):
            seen.append(name)
            return 42

        def setAttr(self, name, value):
            seen.append((name, value))

    spy = Spy()
    spy.Anything = 1
    assert spy.Whatever == 42 and seen == [("Anything", 1), "Whatever"]


def test_hash_of_handles_is_the_index(model):
    c = model.getConstrs()[2]
    assert hash(c) == 2 and hash(qp.SOS()) == 0
    a, b = qp.GenConstr(), qp.GenConstr()
    assert a.sameAs(b) and a != b and len({a, b}) == 2  # compared by identity, hashed alike


def test_unbound_handle_refuses_attribute_access():
    with pytest.raises(qp.QuorvexError, match="disposed or has no solver model"):
        qp.Var().LB
    with pytest.raises(qp.QuorvexError):
        qp.Constr().RHS = 1.0


def test_psdvar_array_priority():
    assert qp.PsdVar().__array_priority__ == 1000.0
    assert "__array_priority__" not in dir(qp.PsdVar)


def test_reading_attributes_of_handles_leaks_nothing(model, assert_no_leak):
    x = model.getVars()[0]

    def action():
        x.UB = x.UB
        str(x)
        model.getAttr("LB", model.getVars())

    assert_no_leak(action, rounds=10000)


@pytest.fixture
def several_kinds(quiet_env):
    m = qp.Model(env=quiet_env)
    xs = [m.addVar(name=f"x{i}") for i in range(6)]
    c = m.addConstr(xs[0] + xs[1] <= 1, name="c")
    return m, xs, c, m.addPsdVar(2, name="X")


def test_handles_of_every_kind_compare_by_identity(several_kinds):
    m, (x, y, *_), c, X = several_kinds
    assert c in [x, c] and X in [x, X] and x in [c, X, x]
    assert [c, x].index(x) == 1 and [X, c].index(c) == 1
    assert (x == c) is False and (x != c) is True and (c == x) is False and (x == X) is False
    assert isinstance(x == y, qp.TempConstr) and (x == x) and not (x == y)


@pytest.mark.parametrize("handles", [lambda m, xs: xs, lambda m, xs: [m.addConstr(v <= 1) for v in xs]],
                         ids=["Var", "Constr"])
def test_handles_stay_keys_after_removal_renumbers_them(several_kinds, handles):
    m, xs, _, _ = several_kinds
    objs = handles(m, xs)
    assert all(hash(h) == hash(h.index) for h in objs)
    positions = {h: i for i, h in enumerate(objs)}
    members = set(objs)
    m.remove([objs[1], objs[3]])
    assert [h.index for h in objs if h.index >= 0] != [positions[h] for h in objs if h.index >= 0]
    assert all(positions[h] == i and h in members for i, h in enumerate(objs))


def test_a_tuple_given_to_getattr_is_one_name(several_kinds):
    m, (x, *_), c, X = several_kinds
    for obj in (x, c, X, m.addMVar((2,))):
        with pytest.raises(TypeError, match=r"Argument 'attrname' has incorrect type \(expected str, got tuple\)"):
            obj.__getattr__(("LB",))

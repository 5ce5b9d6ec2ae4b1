import gc
import itertools
import random

import pytest

import quorvexpy as q
from quorvexpy import tuplelist

MIXED = "Cannot mix scalar and tuple values in a tuplelist"
LENGTH = "All tuples in a tuplelist must be the same length"


def reference_select(rows, query, wildcard="*"):
    """What a query selects, row by row, without an index."""
    width = len(rows[0]) if rows and isinstance(rows[0], (tuple, list)) else 1
    if len(query) > width:
        return []
    found = []
    for row in rows:
        fields = row if isinstance(row, (tuple, list)) else (row,)
        if all(e == wildcard or (f in e if isinstance(e, (tuple, list)) else f == e) for e, f in zip(query, fields)):
            found.append(row)
    return found


def indexed(rows, wildcard="*"):
    tl = tuplelist(rows, wildcard)
    tl.select(rows[0][0] if isinstance(rows[0], tuple) else rows[0])
    assert tl.tuple_index_ is not None
    return tl


# Construction and the row-shape rule


@pytest.mark.parametrize("rows, message", [
    ([(1, 2), (3,)], LENGTH),
    ([(1, 2), 5], MIXED),
    ([5, (1, 2)], MIXED),
    ([5, [1]], MIXED),
    ([(1, 2), [3, 4, 5]], LENGTH),
])
def test_constructor_checks_every_row_against_the_first(rows, message):
    with pytest.raises(ValueError) as raised:
        tuplelist(rows)
    assert raised.value.args == (message,)


@pytest.mark.parametrize("rows", [[(1, 2), [3, 4]], [5, 6, "a", None], [()], [("a",), ((1, 2),)]])
def test_constructor_accepts_rows_of_one_shape(rows):
    tl = tuplelist(rows)
    assert tl == rows and isinstance(tl, list)
    assert tl.wildcard_ == "*" and tl.tuple_index_ is None


@pytest.mark.parametrize("li", [None, [], ()])
def test_constructor_without_rows_gives_an_empty_tuplelist(li):
    tl = tuplelist(li)
    assert tl == [] and tl.wildcard_ == "*"


@pytest.mark.parametrize("wildcard, name", [(5, "int"), (b"*", "bytes"), (["*"], "list")])
def test_wildcard_must_be_text_or_none(wildcard, name):
    with pytest.raises(TypeError, match=f"^Expected unicode, got {name}$"):
        tuplelist([(1, 2)], wildcard)


def test_constructor_arguments_and_shared_default():
    assert tuplelist(wildcard=None).wildcard_ is None
    assert tuplelist(li=[(1,)], wildcard="?") == [(1,)]
    first, second = tuplelist(), tuplelist()
    first.append((1, 2))
    assert second == [] and tuplelist() == []
    with pytest.raises(TypeError, match="has no len"):
        tuplelist((x,) for x in range(3))
    with pytest.raises(TypeError):
        tuplelist([], "*", 3)


def test_constructor_keeps_no_reference_to_its_argument():
    rows = [(1, 2), (3, 4)]
    tl = tuplelist(rows)
    rows.append((5, 6))
    assert tl == [(1, 2), (3, 4)]


@pytest.mark.parametrize("start, change, message", [
    ([(1, 2)], lambda tl: tl.append((3,)), LENGTH),
    ([(1, 2)], lambda tl: tl.append(5), MIXED),
    ([5], lambda tl: tl.append((5,)), MIXED),
    ([(1, 2)], lambda tl: tl.insert(0, (1, 2, 3)), LENGTH),
    ([(1, 2)], lambda tl: tl.extend([(3, 4), (5,)]), LENGTH),
    ([], lambda tl: tl.extend([(3, 4), 5]), MIXED),
    ([(1, 2)], lambda tl: tl.__setitem__(0, 7), MIXED),
    ([(1, 2), (3, 4)], lambda tl: tl.__setitem__(slice(0, 2), [(1, 2), (3, 4), (5, 6)]), LENGTH),
])
def test_checked_changes_refuse_a_row_of_another_shape_and_keep_the_index(start, change, message):
    tl = tuplelist(start)
    if start:
        tl.select()
        tl.select(start[0] if not isinstance(start[0], tuple) else start[0][0])
    index = tl.tuple_index_
    with pytest.raises(ValueError) as raised:
        change(tl)
    assert raised.value.args == (message,)
    assert tl == start and tl.tuple_index_ is index


def test_shape_rule_details():
    tl = tuplelist()
    tl.append((1, 2))
    tl[0] = (5, 6)  # checked against the row it replaces
    tl[0:2] = [(1, 2), (3, 4)]  # a slice value is checked as one row of width 2
    assert tl == [(1, 2), (3, 4)]
    tl += [(1, 2, 3)]  # in-place concatenation is unchecked
    assert tl[-1] == (1, 2, 3)
    with pytest.raises(IndexError, match="^list index out of range$"):
        tl[7] = (1, 2)
    tl.extend([])
    assert len(tl) == 3


# Changes of rows and the index


def replace_row(tl):
    tl[1] = (9, 9, 9)


def delete_row(tl):
    del tl[0]


def assign_slice(tl):
    tl[0:2] = [(9, 9, 9), (8, 8, 8), (7, 7, 7)]  # three rows make one value of width 3


def inplace_concat(tl):
    tl += [(9, 9, 9)]


def inplace_repeat(tl):
    tl *= 2


CHANGES = {
    "append": lambda tl: tl.append((9, 9, 9)),
    "insert": lambda tl: tl.insert(0, (9, 9, 9)),
    "extend": lambda tl: tl.extend([(9, 9, 9)]),
    "pop": lambda tl: tl.pop(),
    "pop index": lambda tl: tl.pop(0),
    "pop keyword": lambda tl: tl.pop(index=1),
    "remove": lambda tl: tl.remove((1, 2, 3)),
    "clear": lambda tl: tl.clear(),
    "reverse": lambda tl: tl.reverse(),
    "sort": lambda tl: tl.sort(reverse=True),
    "sort key": lambda tl: tl.sort(key=lambda row: -row[2]),
    "setitem": replace_row,
    "setitem slice": assign_slice,
    "delitem": delete_row,
    "iadd": inplace_concat,
    "imul": inplace_repeat,
    "clean": lambda tl: tl.clean(),
}


@pytest.mark.parametrize("change", CHANGES.values(), ids=CHANGES.keys())
def test_every_change_drops_the_index_and_the_next_query_sees_the_new_rows(change):
    tl = indexed([(1, 2, 3), (2, 2, 4), (1, 5, 6)])
    change(tl)
    assert tl.tuple_index_ is None
    rows = list(tl)
    for query in [(1,), ("*", 2), (9, 9, 9), ("*", "*", [3, 6, 9]), ()]:
        assert tl.select(*query) == reference_select(rows, query)
    assert tl.tuple_index_ is not None or not rows


@pytest.mark.parametrize("failing", [
    lambda tl: tl.pop(7),
    lambda tl: tl.remove((4, 4, 4)),
    lambda tl: tl.sort(key=1),
])
def test_index_is_dropped_before_a_list_operation_that_fails(failing):
    tl = indexed([(1, 2, 3), (2, 2, 4)])
    with pytest.raises((IndexError, ValueError, TypeError)):
        failing(tl)
    assert tl.tuple_index_ is None


def test_pop_on_empty_raises_the_list_error():
    tl = tuplelist()
    with pytest.raises(IndexError, match="pop from empty list"):
        tl.pop()
    assert tl.tuple_index_ is None


def test_assigning_an_equal_row_keeps_the_index():
    tl = indexed([(1, 2), (3, 4)])
    index = tl.tuple_index_
    tl[0] = (1, 2)
    tl[1] = [3, 4]  # equal as a row? A list never equals a tuple, so this one drops it.
    assert tl.tuple_index_ is None
    tl.select(1)
    index = tl.tuple_index_
    tl[1] = [3, 4]
    assert tl.tuple_index_ is index


def test_bypassing_the_drop_through_the_list_type_cannot_give_rows_that_are_gone():
    tl = indexed([(1, 2), (1, 3), (2, 3)])
    list.clear(tl)
    list.append(tl, (1, 9))
    assert tl.select(1) == [(1, 9)]


# Queries


@pytest.fixture(scope="module")
def grid():
    rows = list(itertools.product(range(4), "abc", [0.5, 1.5]))
    return rows, tuplelist(rows)


PATTERNS = [
    (), (1,), ("*",), ("*", "b"), ("*", "*", 1.5), (2, "*", 0.5), ("*", "c", "*"), (3, "a", 1.5), ("*", "*", "*"),
    ([0, 2], "*", 1.5), ((1, 3), ("a", "c")), ([], "a"), ([7, 1], "a"), ([1, 7], "a"), (9,), ("*", "z"),
    (1, "a", 0.5, 1), ([0, 0, 1],), (1.0,), (True, "a"),
]


@pytest.mark.parametrize("query", PATTERNS, ids=repr)
def test_select_matches_a_row_by_row_check(grid, query):
    rows, tl = grid
    result = tl.select(*query)
    assert type(result) is tuplelist and result.wildcard_ == "*" and result.tuple_index_ is None
    assert result == reference_select(rows, query)
    assert all(a is b for a, b in zip(result, [r for r in tl if r in result]))


class Field:
    """A field value that counts how often the engine hashes or compares it."""

    def __init__(self, value):
        self.value = value
        self.calls = 0

    def __hash__(self):
        self.calls += 1
        return hash(self.value)

    def __eq__(self, other):
        self.calls += 1
        return isinstance(other, Field) and self.value == other.value


def test_repeated_queries_use_the_index_without_touching_the_rows():
    rows = [(Field(i % 10), Field(i % 7)) for i in range(500)]
    queries = [(Field(3), "*"), ("*", Field(2)), (Field(3), Field(2)), ([Field(1), Field(4)], "*")]
    expected = [[rows[i] for i in range(500) if i % 10 in q[0] and i % 7 in q[1]] for q in
                [(range(3, 4), range(7)), (range(10), range(2, 3)), (range(3, 4), range(2, 3)), ((1, 4), range(7))]]
    tl = tuplelist(rows)
    assert len(tl.select(Field(3), "*")) == 50
    index = tl.tuple_index_
    built = sum(f.calls for row in rows for f in row)
    assert built >= 500
    for query, rows_found in zip(queries, expected):
        assert tl.select(*query) == rows_found
    assert tl.tuple_index_ is index
    # Each of the six dictionary lookups compares the one stored key it finds; no row is read.
    assert sum(f.calls for row in rows for f in row) - built <= 6


def test_query_results_are_the_source_rows_in_order():
    rows = [(i % 3, i) for i in range(20)]
    tl = tuplelist(rows)
    result = tl.select(1)
    assert result == [r for r in rows if r[0] == 1]
    assert all(any(r is s for s in rows) for r in result)


@pytest.mark.parametrize("seed", range(6))
def test_cost_rule_never_changes_the_answer(seed):
    rng = random.Random(seed)
    width = rng.choice([2, 3, 4])
    n = rng.choice([5, 60, 700])
    spreads = [rng.choice([1, 2, 5, 40]) for _ in range(width)]
    rows = [tuple(rng.randrange(s) for s in spreads) for _ in range(n)]
    tl = tuplelist(rows)
    for _ in range(150):
        query = []
        for s in spreads[:rng.randint(1, width)]:
            kind = rng.random()
            if kind < 0.35:
                query.append("*")
            elif kind < 0.55:
                query.append([rng.randrange(s + 1) for _ in range(rng.randint(0, 3))])
            else:
                query.append(rng.randrange(s + 1))
        assert tl.select(*query) == reference_select(rows, query)


def test_scalar_rows():
    tl = tuplelist([5, 6, 5])
    assert tl.select(5) == [5, 5] and tl.select([6, 7]) == [6] and tl.select(5, 6) == []
    assert tl.select("*") == [5, 6, 5]
    assert (5,) in tl and (7,) not in tl
    with pytest.raises(TypeError, match="^Expected tuple, got int$"):
        5 in tl


def test_wildcard_choice():
    tl = tuplelist([("*", 1), ("a", 2)], "?")
    assert tl.select("*") == [("*", 1)]
    assert tl.select("?", 2) == [("a", 2)]
    tl.wildcard_ = None
    assert tl.select(None, 1) == [("*", 1)]
    assert tl.select("?") == []


def test_fields_that_are_tuples_count_as_alternatives_in_a_query():
    tl = tuplelist([((1, 2), 3), ((4, 5), 6)])
    assert tl.select((1, 2), 3) == []
    assert tl.select("*", 3) == [((1, 2), 3)]
    assert tl.select([(1, 2)], "*") == [((1, 2), 3)]


def test_equal_numbers_share_an_index_entry():
    tl = tuplelist([(1, "x"), (1.0, "y"), (True, "z"), (2, "w")])
    assert tl.select(1) == [(1, "x"), (1.0, "y"), (True, "z")]
    assert tl.tuple_index_[0][1] == [0, 1, 2]


def test_index_layout():
    tl = tuplelist([(1, "a"), (2, "a"), (1, "b")])
    assert tl.tuple_index_ is None
    tl.select(1)
    assert tl.tuple_index_ == [{1: [0, 2], 2: [1]}, {"a": [0, 1], "b": [2]}]
    assert tuplelist([7, 8, 7]).select(7) == [7, 7]


def test_queries_on_an_empty_tuplelist():
    tl = tuplelist()
    assert tl.select() == [] and tl.select(1, 2) == [] and tl.select([]) == []
    assert () not in tl and None not in tl and (1,) not in tl


def test_membership():
    tl = tuplelist([(1, 2), (3, 4)])
    assert (1,) in tl and (1, 2) in tl and ("*", 4) in tl and () in tl
    assert (1, 4) not in tl and (1, 2, 3) not in tl
    with pytest.raises(TypeError, match="NoneType.*has no len"):
        None in tl
    with pytest.raises(TypeError, match="^Expected tuple, got list$"):
        [1, 2] in tl

    class Row(tuple):
        pass

    with pytest.raises(TypeError, match="^Expected tuple, got Row$"):
        Row((1, 2)) in tl


def test_select_refuses_keywords():
    with pytest.raises(TypeError):
        tuplelist([(1, 2)]).select(a=1)


def test_unhashable_values_raise_and_leave_no_partial_index():
    tl = tuplelist([(1, 2), ([3], 4)])
    with pytest.raises(TypeError, match="unhashable"):
        tl.select(1)
    assert tl.tuple_index_ is None
    tl[1] = (3, 4)
    assert tl.select(3) == [(3, 4)]
    with pytest.raises(TypeError, match="unhashable"):
        tl.select({})
    with pytest.raises(TypeError, match="unhashable"):
        tl.select([{}])


def test_rows_made_inconsistent_by_inplace_concatenation_do_not_crash_a_query():
    tl = tuplelist([(1, 2, 3)])
    tl += [(1,)]
    with pytest.raises(IndexError):
        tl.select(1)
    tl = tuplelist([(1, 2, 3)])
    tl += [(1, 2, 3, 4), 7]
    assert tl.select(7) == [7]
    with pytest.raises(ValueError, match=LENGTH):  # the result is checked as it is filled
        tl.select(1)


@pytest.mark.parametrize("index", [
    [],
    [{}],
    [{1: [0]}, "x"],
    [{1: [0]}, {2: 5}],
    [{1: [0]}, {2: [0, "a"]}],
    [{1: [0, 0]}, {2: [0]}],
    [{1: [1, 0]}, {2: [0, 1]}],
    [{1: [0, 99]}, {2: [0, 1, 99]}],
    [{1: [-1, 0]}, {2: [0, 1]}],
    [{1: [0, 2 ** 70]}, {2: [0, 1]}],
    [{1: [0, 1]}, {2: [0, 1]}, {}],
])
def test_an_index_that_does_not_describe_the_rows_is_rebuilt(index):
    tl = tuplelist([(1, 2), (1, 2)])
    tl.tuple_index_ = index
    assert tl.select(1, 2) == [(1, 2), (1, 2)]
    assert tl.select(1, "*") == [(1, 2), (1, 2)]
    assert tl.tuple_index_ == [{1: [0, 1]}, {2: [0, 1]}]


def test_an_index_changed_in_place_is_rebuilt():
    tl = indexed([(1, "a"), (2, "b")])
    tl.tuple_index_[0][1].append(5)
    assert tl.select(1) == [(1, "a")]
    tl.tuple_index_[1]["b"] = None
    assert tl.select("*", "b") == [(2, "b")]


# Properties


def test_properties():
    tl = tuplelist([(1, 2)])
    with pytest.raises(TypeError, match="^Expected list, got tuple$"):
        tl.tuple_index_ = ()

    class Index(list):
        pass

    with pytest.raises(TypeError, match="^Expected list, got Index$"):
        tl.tuple_index_ = Index()
    with pytest.raises(TypeError, match="^Expected unicode, got int$"):
        tl.wildcard_ = 1
    tl.wildcard_ = "?"
    del tl.wildcard_
    assert tl.wildcard_ is None
    tl.select(1)
    del tl.tuple_index_
    assert tl.tuple_index_ is None


# New tuplelists from old ones


def test_copy_concatenation_and_repetition_make_checked_tuplelists_with_the_default_wildcard():
    tl = tuplelist([(1, 2), (3, 4)], "?")
    tl.select(1)
    for made in [tl.copy(), tl + [(5, 6)], tl + tuplelist([(5, 6)]), tl * 2, 2 * tl, [(0, 0)] + tl]:
        assert type(made) is tuplelist and made.wildcard_ == "*" and made.tuple_index_ is None
    assert tl.copy() == tl and tl * 3 == 3 * tl == list(tl) * 3 and tl * 0 == [] and -1 * tl == []
    assert [(0, 0)] + tl == [(0, 0), (1, 2), (3, 4)]
    assert tl.wildcard_ == "?" and tl.tuple_index_ is not None
    with pytest.raises(ValueError, match=LENGTH):
        tl + tuplelist([(1, 2, 3)])
    with pytest.raises(TypeError, match="can only concatenate list"):
        tl + (1, 2)
    with pytest.raises(TypeError):
        (1, 2) + tl
    with pytest.raises(TypeError):
        tl * 1.5
    assert tl[0:1] == [(1, 2)] and type(tl[0:1]) is list


def test_inplace_operators_return_the_same_tuplelist():
    tl = tuplelist([(1, 2)], "?")
    same = tl
    tl += ((3, 4) for _ in range(2))
    tl *= 2
    assert tl is same and tl.wildcard_ == "?" and len(tl) == 6


# Class behaviour


def test_subclass_from_python():
    class Rows(tuplelist):
        def extra(self):
            return len(self.select(1))

    rows = Rows([(1, 2), (1, 3)])
    rows.note = "x"
    assert rows.extra() == 2 and isinstance(rows.copy(), tuplelist)


def test_listing_and_documentation():
    assert {"select", "clean"} <= set(dir(tuplelist))
    assert "append" not in dir(tuplelist)
    assert "SIGNATURE:" in tuplelist.select.__doc__ and "clean()" in tuplelist.clean.__doc__
    assert tuplelist.append.__doc__ is None
    assert tuplelist.pop.__defaults__ == (-1,)
    assert q.tuplelist is tuplelist


def test_cycles_through_the_index_are_collected():
    freed = []

    class Marker:
        def __del__(self):
            freed.append(True)

    tl = tuplelist([(1, 2)])
    tl.tuple_index_ = [{1: [tl, Marker()]}]
    del tl
    gc.collect()
    assert freed


def test_no_reference_leaks(assert_no_leak):
    rows = [(i % 7, i % 5, i) for i in range(200)]
    tl = tuplelist(rows)

    def queries():
        tl.select(3, "*", [1, 2, 3, 50])
        tl.select("*", 4)
        tl.select(1, 2)
        (1, 1) in tl
        tuplelist(rows).select(2)

    def changes():
        made = tuplelist(rows)
        made.select(1)
        made.append((1, 2, 3))
        made[0] = (0, 0, 0)
        made.insert(0, (1, 1, 1))
        made.extend([(2, 2, 2)])
        made.pop()
        made += [(3, 3, 3)]
        made.copy() + made * 2

    def errors():
        for bad in [lambda: tl.append((1,)), lambda: tl.select({}), lambda: 5 in tl,
                    lambda: tuplelist([(1,), 2]), lambda: tuplelist(li=[], wildcard=3)]:
            try:
                bad()
            except (TypeError, ValueError):
                pass

    for action in (queries, changes, errors):
        assert_no_leak(action, rounds=300)

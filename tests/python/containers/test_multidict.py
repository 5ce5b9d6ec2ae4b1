import collections

import pytest

from quorvexpy import multidict, tupledict, tuplelist


@pytest.mark.parametrize("data, keys, dicts", [
    ({"k1": [1, 2], "k2": [3, 4], "k3": [5, 6]}, ["k1", "k2", "k3"],
     [{"k1": 1, "k2": 3, "k3": 5}, {"k1": 2, "k2": 4, "k3": 6}]),
    ({"a": [1, 2, 3], "b": [4, 5]}, ["a", "b"], [{"a": 1, "b": 4}, {"a": 2, "b": 5}]),
    ({"a": [1, 2], "b": 7}, ["a", "b"], [{"a": [1, 2], "b": 7}]),
    ({"a": [1], "b": [2]}, ["a", "b"], [{"a": 1, "b": 2}]),
    ({}, [], [{}]),
    ({"a": "xy"}, ["a"], [{"a": "xy"}]),
    ({"a": (1, [2])}, ["a"], [{"a": 1}, {"a": [2]}]),
    ({(1, 2): [5, 6], (3, 4): [7, 8]}, [(1, 2), (3, 4)], [{(1, 2): 5, (3, 4): 7}, {(1, 2): 6, (3, 4): 8}]),
])
def test_split(data, keys, dicts):
    result = multidict(data)
    assert type(result) is list and len(result) == 1 + len(dicts)
    assert type(result[0]) is tuplelist and result[0] == keys and result[0].wildcard_ == "*"
    assert all(type(d) is tupledict for d in result[1:])
    assert result[1:] == dicts


def test_keys_and_dicts_answer_queries():
    keys, cost, size = multidict({(1, 2): [5, 6], (1, 4): [7, 8], (3, 4): [9, 10]})
    assert keys.select(1, "*") == [(1, 2), (1, 4)]
    assert cost.select("*", 4) == [7, 9] and size.select(3) == [10]


def test_argument():
    assert multidict(d={"a": [1]})[1] == {"a": 1}
    with pytest.raises(AttributeError, match="^'NoneType' object has no attribute 'items'$"):
        multidict(None)
    wrongs = [(collections.OrderedDict(a=[1]), "collections.OrderedDict"), (tupledict(), "quorvexpy.tupledict"),
              ([("a", [1])], "list")]
    for wrong, name in wrongs:
        with pytest.raises(TypeError, match=rf"^Argument 'd' has incorrect type \(expected dict, got {name}\)$"):
            multidict(wrong)
    with pytest.raises(TypeError):
        multidict()
    assert "SIGNATURE:" in multidict.__doc__


@pytest.mark.parametrize("data, error, message", [
    ({"a": [1], (1, 2): [2]}, ValueError, "^Cannot mix scalar and tuple values in a tuplelist$"),
    ({(1,): [1], (1, 2): [2]}, ValueError, "^All tuples in a tuplelist must be the same length$"),
    ({"a": [1, 2], "b": []}, IndexError, "index out of range"),
])
def test_failures(data, error, message):
    with pytest.raises(error, match=message):
        multidict(data)


def test_a_dictionary_resized_during_the_split_is_refused():
    data = {}

    class Key:
        def __hash__(self):
            data[len(data) + 100] = [0]
            return 1

    data[0] = [1]
    data[1] = [Key()]
    data[Key()] = [2]
    with pytest.raises(RuntimeError, match="dictionary changed size during iteration"):
        multidict(data)


def test_no_reference_leaks(assert_no_leak):
    data = {(i, j): [i, j, i * j] for i in range(5) for j in range(5)}

    def split():
        keys, first, second, third = multidict(data)
        multidict({"a": 1, "b": [2]})
        try:
            multidict({"a": [], "b": [1]})
        except IndexError:
            pass

    for _ in range(2000):
        split()
    assert_no_leak(split)

import pickle

import pytest

from quorvexpy import List


def items(lst):
    return [lst[i] for i in range(len(lst))]


def test_construction_copies_the_items_of_a_list():
    a, b = object(), object()
    data = [a, b]
    lst = List(data)
    data.append(1)
    assert len(lst) == 2 and lst[0] is a and lst[1] is b
    assert len(List()) == 0 and str(List()) == "[]"


@pytest.mark.parametrize("data", [(1, 2), 5, "ab", None])
def test_construction_refuses_anything_but_a_list(data):
    with pytest.raises(TypeError, match="Expect a list"):
        List(data)


def test_a_list_subclass_is_accepted():
    class Sub(list):
        pass

    assert items(List(Sub([1, 2]))) == [1, 2]


@pytest.mark.parametrize("index", [-1, 3, 2**31 - 1])
def test_indexing_outside_the_items_raises(index):
    with pytest.raises(IndexError, match="list index out of range"):
        List([1, 2, 3])[index]


def test_index_is_converted_like_a_c_int():
    lst = List([10, 20])
    assert lst[1.9] == 20
    with pytest.raises(OverflowError):
        lst[2**40]
    with pytest.raises(TypeError, match="an integer is required"):
        lst["0"]


def test_iadd_on_an_empty_list_returns_a_new_list():
    empty = List()
    result = empty
    result += [1, 2]
    assert result is not empty and len(empty) == 0 and items(result) == [1, 2]


def test_iadd_appends_in_place_and_doubles_with_itself():
    lst = List([1, 2])
    same = lst
    lst += [3]
    assert lst is same and items(lst) == [1, 2, 3]
    lst += lst
    assert items(lst) == [1, 2, 3, 1, 2, 3]
    lst += []
    assert len(lst) == 6


def test_iadd_refuses_other_operands():
    lst = List([1])
    with pytest.raises(TypeError, match="unsupport operation \\+=: `List` and `tuple`"):
        lst += (1, 2)
    assert items(lst) == [1]


def test_sharing_is_copy_on_write():
    first = List([1, 2])
    second = List()
    second += first  # shares first's vector
    first += [3]  # first ends at the vector's end: appends in place
    assert items(second) == [1, 2]
    second += [4]  # the vector holds 3 past second's end: second takes a private copy
    assert items(second) == [1, 2, 4] and items(first) == [1, 2, 3]


def test_add_operator_leaves_both_operands_alone():
    left = List([1])
    result = left + [2]
    assert items(result) == [1, 2] and items(left) == [1]
    assert items(left + List([5])) == [1, 5]
    with pytest.raises(TypeError):
        [1] + List([2])


def test_a_sharer_that_appended_and_died_does_not_show_up():
    base = List([1])
    other = List()
    other += base
    other += [9]  # other ends at the vector's end: appends to the shared vector
    del other
    base += [2]  # the vector holds 9 past base's end
    assert items(base) == [1, 2]


def test_text_forms_are_those_of_a_python_list():
    lst = List([1.0, 2.5, "a"])
    assert str(lst) == repr(lst) == "[1.0, 2.5, 'a']"


def test_safety_checks_take_no_arguments():
    lst = List([1])
    assert lst._make_append_safe() is None and lst._make_update_safe() is None
    with pytest.raises(TypeError):
        lst._make_append_safe(1)


def test_pickling_is_refused():
    with pytest.raises(TypeError, match="self.list_ cannot be converted to a Python object for pickling"):
        pickle.dumps(List([1]))


def test_reinitialisation_with_a_wrong_type_keeps_an_empty_vector():
    lst = List([1, 2])
    with pytest.raises(TypeError):
        lst.__init__(5)
    assert len(lst) == 2 and lst[0] is None  # former positions read as None


def test_building_and_sharing_lists_leaks_nothing(assert_no_leak):
    payload = [object() for _ in range(20)]

    def action():
        a = List(payload)
        b = List()
        b += a
        b += [1]
        a += b
        str(a)

    assert_no_leak(action)

"""A pickled graph that is damaged or foreign raises ValueError; it never loads as another graph."""

import pickle

import pytest
import trelk
from conftest import EXAMPLES

MARK = b"trelk loaded graph 2\n"


def test_a_damaged_pickle_raises_value_error_wherever_the_damage_is():
    state = pickle.dumps(trelk.Graph.read(EXAMPLES / "hills.csv"))
    start = state.index(MARK)
    assert pickle.loads(state).source_points == 100
    # The format's line, its byte order mark, the index and the checksum.
    for at in (start + 19, start + len(MARK) + 1, start + len(MARK) + 200, start + len(MARK) + 50000):
        damaged = bytearray(state)
        damaged[at] ^= 0x01
        with pytest.raises(ValueError, match="the serialised graph "):
            pickle.loads(bytes(damaged))


@pytest.mark.parametrize("native_state,message", [
    ((b"not a graph", []), "the serialised graph is not one"),
    ((b"x", [1]), "warnings are not texts"),
    ((1, 2), "not the pickled state of a trelk graph"),
    ((b"x",), "not the pickled state of a trelk graph"),
])
def test_a_foreign_state_raises_value_error(native_state, message):
    native_type = type(trelk.Graph.read(EXAMPLES / "hills.csv")._native)
    copy = native_type.__new__(native_type)
    with pytest.raises(ValueError, match=message):
        copy.__setstate__(native_state)

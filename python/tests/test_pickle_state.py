"""A pickled graph or placement that is damaged or foreign raises ValueError; it never loads as another one."""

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


def test_a_damaged_placement_pickle_never_loads_as_another_placement():
    placement = trelk.place(trelk.Graph.read(EXAMPLES / "hills.csv"), 4, optimise=False)
    state = pickle.dumps(placement)
    assert pickle.loads(state) == placement
    # A flipped bit anywhere: in the pickle's own framing, the graph, the
    # record, the files written, or the checksum.
    silent = []
    for at in range(0, len(state), max(1, len(state) // 400)):
        damaged = bytearray(state)
        damaged[at] ^= 0x01
        try:
            loaded = pickle.loads(bytes(damaged))
        except Exception:
            continue
        if not (isinstance(loaded, trelk.Placement) and loaded == placement
                and loaded._files == placement._files and loaded._graph.crs == placement._graph.crs):
            silent.append(at)
    assert silent == []


def test_a_placement_pickled_without_a_checksum_still_loads():
    placement = trelk.place(trelk.Graph.read(EXAMPLES / "hills.csv"), 4, optimise=False)
    old = trelk.Placement.__new__(trelk.Placement)
    old.__setstate__(dict(placement.__dict__))
    assert old == placement
    with pytest.raises(ValueError, match="not the pickled state of a trelk placement"):
        trelk.Placement.__new__(trelk.Placement).__setstate__({"payload": b"x", "crc32": 0})

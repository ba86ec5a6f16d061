// Feeds arbitrary bytes to the loader of a serialised graph (the state a
// pickled Graph carries), twice: as they are, and as the body of a state
// with the right first line, byte-order mark and checksum, so that the index
// checks behind the checksum are reached. Either the bytes are refused with
// std::invalid_argument, or they load as a graph that serialises back to the
// very same bytes; nothing else may happen (no other exception, no crash, no
// undefined behaviour).
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "run/graph_serialisation.h"

namespace {

void checkLoad(std::string_view bytes) {
    LoadedGraph graph;
    try {
        graph = deserialiseLoadedGraph(bytes);
    } catch (const std::invalid_argument& refused) {
        fuzz::check(std::string_view(refused.what()).starts_with("the serialised graph "),
                    "a refusal that does not say what was refused");
        return;
    }
    fuzz::check(serialiseLoadedGraph(graph) == bytes, "a loaded state does not serialise back to its bytes");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view given(reinterpret_cast<const char*>(data), size);
    checkLoad(given);
    // The first line and the byte-order mark of the format, the bytes, and their CRC-32.
    std::string state = "trelk loaded graph 2\n";
    const std::uint32_t mark = 0x01020304;
    state.append(reinterpret_cast<const char*>(&mark), sizeof mark);
    state.append(given);
    const auto crc = static_cast<std::uint32_t>(
        crc32_z(crc32_z(0, Z_NULL, 0), reinterpret_cast<const Bytef*>(state.data()), state.size()));
    state.append(reinterpret_cast<const char*>(&crc), sizeof crc);
    checkLoad(state);
    return 0;
}

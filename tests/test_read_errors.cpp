// Reads of an input file that fail: the readers stop with the file's name and
// the system's reason, whether the failure comes first or in the middle of
// the file, plain or compressed, and never take it for the end of the file
// or blame the data cut short by it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "io/csv_reader.h"
#include "io/input_error.h"
#include "support/compressed_text.h"
#include "support/run_program.h"

namespace {

// A descriptor of /proc/self/mem placed at the given bytes, which end where a
// page begins that no read can take (a shared mapping of an empty file): a
// file whose reads give those bytes and then fail with EIO.
struct FailingDescriptor {
    char* mapping = nullptr;
    std::size_t mappingSize = 0;
    int fd = -1;

    explicit FailingDescriptor(const std::string& bytes) {
        const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        const std::size_t dataPages = bytes.size() / page + 1;
        mappingSize = (dataPages + 1) * page;
        void* memory = mmap(nullptr, mappingSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (memory == MAP_FAILED) return;
        mapping = static_cast<char*>(memory);
        const int empty = memfd_create("unreadable", MFD_CLOEXEC);
        const bool guarded = empty >= 0 && mmap(mapping + dataPages * page, page, PROT_READ, MAP_SHARED | MAP_FIXED,
                                                empty, 0) != MAP_FAILED;
        if (empty >= 0) close(empty);
        if (!guarded) return;
        char* const start = mapping + dataPages * page - bytes.size();
        std::memcpy(start, bytes.data(), bytes.size());
        fd = open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
        if (fd >= 0 && lseek(fd, static_cast<off_t>(reinterpret_cast<std::uintptr_t>(start)), SEEK_SET) < 0) {
            close(fd);
            fd = -1;
        }
    }
    ~FailingDescriptor() {
        if (fd >= 0) close(fd);
        if (mapping != nullptr) munmap(mapping, mappingSize);
    }
    FailingDescriptor(const FailingDescriptor&) = delete;
    FailingDescriptor& operator=(const FailingDescriptor&) = delete;
};

// The InputError the read throws; a read that succeeds fails the test.
template <typename Read>
InputError readError(Read read) {
    try {
        read();
    } catch (const InputError& error) {
        return error;
    }
    ADD_FAILURE() << "the read succeeded";
    return {};
}

std::string graphText(int rows) {
    std::string text = "x1,y1,x2,y2,qem,linear\n";
    for (int k = 0; k < rows; ++k) {
        text += std::to_string(k % 97) + "," + std::to_string(k / 97) + "," + std::to_string((k + 5) % 97) + "," +
                std::to_string(k / 89) + "," + std::to_string(1 + k % 13) + ".25,3.5\n";
    }
    return text;
}

}  // namespace

TEST(ReadErrors, AReadFailingInTheMiddleOfAGraphStopsTheReadWithTheSystemsReason) {
    const std::string text = graphText(6000);
    // Cut inside a line: read to there, the rest of the line would be too few fields.
    std::size_t plainCut = text.size() / 2;
    while (text[plainCut - 1] == '\n' || text[plainCut] == '\n') ++plainCut;
    const std::string gzip = gzipped(text);
    const std::string zstd = zstdCompressed(text);
    const struct {
        const char* name;
        std::string bytes;  // what the reads give before they fail
    } cases[] = {
        {"plain", text.substr(0, plainCut)},
        {"gzip", gzip.substr(0, gzip.size() / 2)},
        {"zstd", zstd.substr(0, zstd.size() / 2)},
    };
    for (const auto& c : cases) {
        for (const unsigned threads : {1u, 2u}) {
            for (const std::size_t blockSize : {std::size_t{1000}, defaultReadBlockSize}) {
                SCOPED_TRACE(std::string(c.name) + ", threads " + std::to_string(threads) + ", block size " +
                             std::to_string(blockSize));
                const FailingDescriptor file(c.bytes);
                ASSERT_GE(file.fd, 0) << std::strerror(errno);
                std::uint64_t rowsHanded = 0;
                const InputError error = readError([&] {
                    readGraphRows("g.csv", ReadOptions{blockSize, threads, nullptr, defaultMaxLineBytes, file.fd},
                                  [&](const DistanceRow*, std::size_t count) { rowsHanded += count; });
                });
                EXPECT_EQ(error.lineFault, LineFault::ReadFailed);
                EXPECT_EQ(error.systemError, EIO);
                EXPECT_EQ(describeInputError(error),
                          "g.csv: the file cannot be read: input/output error (a read "
                          "failed after " +
                              std::to_string(c.bytes.size()) + " bytes)");
                EXPECT_LT(rowsHanded, 6000u);
            }
        }
    }
}

TEST(ReadErrors, EveryReaderStopsWhenNoReadSucceeds) {
    // /proc/self/mem read from its start (address 0) fails at once with EIO;
    // a directory's descriptor fails with EISDIR.
    const std::string eio = "/proc/self/mem: the file cannot be read: input/output error (a read failed after 0 bytes)";
    const auto expectFailed = [](const InputError& error, int reason, const std::string& message) {
        EXPECT_EQ(error.lineFault, LineFault::ReadFailed);
        EXPECT_EQ(error.systemError, reason);
        EXPECT_EQ(describeInputError(error), message);
    };
    expectFailed(readError([] { read_csv("/proc/self/mem"); }), EIO, eio);
    expectFailed(readError([] {
                     readGraphRows("/proc/self/mem", ReadOptions{1 << 16, 2}, [](const DistanceRow*, std::size_t) {});
                 }),
                 EIO, eio);
    expectFailed(readError([] { readBoundaryPoints("/proc/self/mem", ReadOptions{}); }), EIO, eio);
    // The keep file's reader.
    expectFailed(readError([] { read_csv_boundary("/proc/self/mem"); }), EIO, eio);

    ScratchDirectory dir;
    const int directory = open(dir.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(directory, 0);
    expectFailed(
        readError([&] {
            readBoundaryPoints("b.csv", ReadOptions{defaultReadBlockSize, 1, nullptr, defaultMaxLineBytes, directory});
        }),
        EISDIR, "b.csv: the file cannot be read: is a directory (a read failed after 0 bytes)");
    close(directory);
}

TEST(ReadErrors, ABoundaryFileWhoseReadFailsAfterItsFirstPointsIsNoShorterList) {
    std::string text = "x,y\n";
    for (int k = 0; k < 3000; ++k) text += std::to_string(k) + "," + std::to_string(k % 7) + "\n";
    const FailingDescriptor file(text.substr(0, 5000));
    ASSERT_GE(file.fd, 0);
    const InputError error = readError([&] {
        readBoundaryPoints("b.csv", ReadOptions{defaultReadBlockSize, 1, nullptr, defaultMaxLineBytes, file.fd});
    });
    EXPECT_EQ(error.lineFault, LineFault::ReadFailed);
    EXPECT_EQ(error.systemError, EIO);
}

/*
 * Opens a library file and decides from the open descriptor whether it may be loaded. File type,
 * ownership and permissions are checked first, then the ELF header and the tables it points to,
 * each range being compared with the file's size before it is relied on. The caller gets either a
 * descriptor or a reason, and passes the descriptor to loadPathOf and later to
 * closeTrustedLibrary.
 */
#include "io/trusted_library.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

#if defined(__x86_64__)
constexpr std::uint16_t ownMachine = EM_X86_64;
#elif defined(__aarch64__)
constexpr std::uint16_t ownMachine = EM_AARCH64;
#elif defined(__i386__)
constexpr std::uint16_t ownMachine = EM_386;
#elif defined(__arm__)
constexpr std::uint16_t ownMachine = EM_ARM;
#else
constexpr std::uint16_t ownMachine = EM_NONE;  // not checked
#endif

#if UINTPTR_MAX > 0xffffffffu
using Header = Elf64_Ehdr;
using ProgramHeader = Elf64_Phdr;
constexpr unsigned char ownClass = ELFCLASS64;
#else
using Header = Elf32_Ehdr;
using ProgramHeader = Elf32_Phdr;
constexpr unsigned char ownClass = ELFCLASS32;
#endif

#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
constexpr unsigned char ownByteOrder = ELFDATA2LSB;
#else
constexpr unsigned char ownByteOrder = ELFDATA2MSB;
#endif

// Reads exactly size bytes at offset; false when the file ends first or cannot be read.
bool readAt(int descriptor, void* buffer, std::size_t size, std::uint64_t offset) {
    auto* bytes = static_cast<char*>(buffer);
    while (size > 0) {
        // pread may return fewer bytes than asked, so the loop moves buffer, size and offset on
        // together until nothing is left.
        const ssize_t got = ::pread(descriptor, bytes, size, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        bytes += got;
        size -= static_cast<std::size_t>(got);
        offset += static_cast<std::uint64_t>(got);
    }
    return true;
}

// Whether [offset, offset + count * entry) lies inside a file of fileSize bytes, without overflow.
bool fitsInFile(std::uint64_t offset, std::uint64_t count, std::uint64_t entry, std::uint64_t fileSize) {
    if (offset > fileSize) return false;
    // Dividing avoids the overflow that count * entry could cause, and the check above keeps the
    // subtraction from wrapping. With fileSize 1000, offset 900 and entry 56, 100 / 56 is 1, so a
    // count of 2 is refused.
    if (entry != 0 && count > (fileSize - offset) / entry) return false;
    return true;
}

const char* const notWholeLibrary = "it is not a whole shared library for this machine (cut short, or of another kind)";

// Why the open file may not be loaded; empty when it may.
std::string libraryProblem(int descriptor) {
    struct stat status {};
    if (::fstat(descriptor, &status) != 0) return std::string("its status cannot be read: ") + std::strerror(errno);
    if (!S_ISREG(status.st_mode)) return "it is not a regular file";
    if (status.st_uid != 0 && status.st_uid != ::geteuid()) return "it is owned by another user";
    if ((status.st_mode & S_IWOTH) != 0) return "it is writable by every user";
    const auto fileSize = static_cast<std::uint64_t>(status.st_size);

    Header header{};
    if (!readAt(descriptor, &header, sizeof header, 0)) return notWholeLibrary;
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ownClass ||
        header.e_ident[EI_DATA] != ownByteOrder || header.e_type != ET_DYN ||
        (ownMachine != EM_NONE && header.e_machine != ownMachine)) {
        return notWholeLibrary;
    }
    // The entry size must match exactly because the table is read below straight into an array of
    // ProgramHeader.
    if (header.e_phentsize != sizeof(ProgramHeader) || header.e_phnum == 0 ||
        !fitsInFile(header.e_phoff, header.e_phnum, header.e_phentsize, fileSize)) {
        return notWholeLibrary;
    }
    // Section headers are optional in a loadable file: an offset of 0 means there are none.
    if (header.e_shoff != 0 && !fitsInFile(header.e_shoff, header.e_shnum, header.e_shentsize, fileSize)) {
        return notWholeLibrary;
    }
    // e_phnum is a 16-bit field, so a damaged header can ask for at most 65535 entries here.
    std::vector<ProgramHeader> segments(header.e_phnum);
    if (!readAt(descriptor, segments.data(), segments.size() * sizeof(ProgramHeader), header.e_phoff)) {
        return notWholeLibrary;
    }
    for (const ProgramHeader& segment : segments) {
        // Only PT_LOAD segments are mapped. p_filesz is the part taken from the file; p_memsz may
        // be larger, as the rest is zero-filled memory.
        if (segment.p_type == PT_LOAD && !fitsInFile(segment.p_offset, 1, segment.p_filesz, fileSize)) {
            return notWholeLibrary;
        }
    }
    return "";
}

}  // namespace

TrustedLibraryFile openTrustedLibrary(const std::string& path) {
    TrustedLibraryFile file;
    // O_CLOEXEC keeps the descriptor out of programs this process starts, and O_NOCTTY keeps a
    // terminal at this path from becoming its controlling terminal.
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (descriptor < 0) {
        file.problem = std::strerror(errno);
        return file;
    }
    file.problem = libraryProblem(descriptor);
    // A refused file is closed here and descriptor stays -1, so the caller has nothing to close.
    if (!file.problem.empty()) {
        ::close(descriptor);
        return file;
    }
    file.descriptor = descriptor;
    return file;
}

// The path names an entry in this process's descriptor table, so the descriptor must stay open
// until the loader has opened it.
std::string loadPathOf(int descriptor) { return "/proc/self/fd/" + std::to_string(descriptor); }

void closeTrustedLibrary(TrustedLibraryFile& file) {
    if (file.descriptor >= 0) ::close(file.descriptor);
    // Resetting to -1 makes a second call harmless; the old number may by then belong to another
    // open file.
    file.descriptor = -1;
}

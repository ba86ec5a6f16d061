/*
 * Makes a socket file by binding a Unix stream socket and closing it at once.
 */
#include "support/special_files.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>

bool bindSocket(const std::filesystem::path& path) {
    const int descriptor = socket(AF_UNIX, SOCK_STREAM, 0);
    if (descriptor < 0) return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string text = path.string();
    // The address must also hold the terminating null, so a text that fills sun_path exactly is
    // refused.
    if (text.size() >= sizeof address.sun_path) {
        close(descriptor);
        return false;
    }
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    // Binding fails when something already lies at the path.
    const bool bound = bind(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    close(descriptor);
    return bound;
}

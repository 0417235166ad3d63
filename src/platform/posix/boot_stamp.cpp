// The start of the system on linux: the identifier the kernel draws at every boot.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>

#include "platform/boot_stamp.h"

namespace qarn::platform {

uint64_t SystemBootStamp() {
    static uint64_t stamp = 0;
    if (stamp != 0) return stamp;
    char text[64];
    const int fd = open("/proc/sys/kernel/random/boot_id", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    const ssize_t got = read(fd, text, sizeof text);
    close(fd);
    if (got < 32) return 0;
    uint64_t h = 0xCBF29CE484222325u;
    for (ssize_t i = 0; i < got; ++i) h = (h ^ static_cast<uint8_t>(text[i])) * 0x100000001B3u;
    stamp = h | uint64_t{1} << 63;
    return stamp;
}

}  // namespace qarn::platform

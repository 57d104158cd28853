// A link with a delay between two network namespaces, for the benchmarks of
// a slow link where the kernel has no netem: a TAP device in each namespace,
// and every frame that one of them sends is held for the delay before it is
// handed to the other. The rate is shaped by tc (tbf) on the devices.
//
//   bench_delay_line NETNS_A DEVICE_A NETNS_B DEVICE_B DELAY_MS
//
// NETNS_A/B: namespace files (/proc/PID/ns/net). Prints "ready" once both
// devices exist (down and without addresses: the caller sets them up), then
// forwards until it is ended (SIGTERM).

#include <fcntl.h>
#include <linux/if.h>
#include <linux/if_tun.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

int OpenTap(const char* netns, const char* name)
{
    const int ns = ::open(netns, O_RDONLY | O_CLOEXEC);
    if (ns < 0 || ::setns(ns, CLONE_NEWNET) != 0) {
        std::perror(netns);
        std::exit(1);
    }
    ::close(ns);
    const int fd = ::open("/dev/net/tun", O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        std::perror("/dev/net/tun");
        std::exit(1);
    }
    ifreq request{};
    request.ifr_flags = IFF_TAP | IFF_NO_PI;
    std::strncpy(request.ifr_name, name, IFNAMSIZ - 1);
    if (::ioctl(fd, TUNSETIFF, &request) != 0) {
        std::perror(name);
        std::exit(1);
    }
    ::fcntl(fd, F_SETFL, O_NONBLOCK);
    return fd;
}

struct Frame {
    Clock::time_point Due;
    std::vector<char> Bytes;
};

} // namespace

int main(int argc, char** argv)
{
    if (argc != 6) {
        std::fprintf(stderr, "usage: bench_delay_line NETNS_A DEVICE_A NETNS_B DEVICE_B DELAY_MS\n");
        return 2;
    }
    const int ends[2] = {OpenTap(argv[1], argv[2]), OpenTap(argv[3], argv[4])};
    const auto delay = std::chrono::microseconds(static_cast<long>(std::atof(argv[5]) * 1000));
    std::printf("ready\n");
    std::fflush(stdout);
    // queues[i]: frames read from end i, to be written to the other end.
    std::deque<Frame> queues[2];
    std::vector<char> buffer(65536);
    for (;;) {
        const Clock::time_point now = Clock::now();
        long wait = -1; // microseconds
        for (int i = 0; i < 2; ++i) {
            std::deque<Frame>& queue = queues[i];
            while (!queue.empty() && queue.front().Due <= now) {
                // A frame the other end's queue cannot take is lost, as on a wire.
                (void)!::write(ends[1 - i], queue.front().Bytes.data(), queue.front().Bytes.size());
                queue.pop_front();
            }
            if (!queue.empty()) {
                const long left =
                    std::chrono::duration_cast<std::chrono::microseconds>(queue.front().Due - now).count() + 1;
                wait = wait < 0 ? left : std::min(wait, left);
            }
        }
        pollfd polls[2] = {{ends[0], POLLIN, 0}, {ends[1], POLLIN, 0}};
        const timespec until{wait / 1000000, (wait % 1000000) * 1000};
        if (::ppoll(polls, 2, wait < 0 ? nullptr : &until, nullptr) < 0)
            continue;
        for (int i = 0; i < 2; ++i) {
            if (!(polls[i].revents & POLLIN))
                continue;
            for (;;) {
                const ssize_t got = ::read(ends[i], buffer.data(), buffer.size());
                if (got <= 0)
                    break;
                queues[i].push_back({Clock::now() + delay, std::vector<char>(buffer.data(), buffer.data() + got)});
            }
        }
    }
}

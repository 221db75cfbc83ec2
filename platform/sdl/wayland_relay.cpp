// The keyboard-state relay: two non-blocking sockets, one poll loop, whole
// messages in each direction, and no more read in a direction while a read's
// worth waits to be written. Requests are read only to learn which objects
// are keyboards (a seat bound through the registry, then its get_keyboard);
// events of those objects are the only ones that can change.
#include "wayland_relay.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <set>
#include <system_error>
#include <thread>
#include <vector>

namespace sdl {

namespace {

// The wire: each message is its object's id, then its size in bytes (with
// this header, a multiple of 4) in the upper half of a word whose lower
// half is the opcode, then its arguments in 32-bit words.
constexpr std::size_t headerBytes = 8;
constexpr std::uint32_t displayId = 1;
constexpr std::uint16_t displayGetRegistry = 1;  // request (new_id registry)
constexpr std::uint16_t displayDeleteId = 1;     // event (uint id)
constexpr std::uint16_t registryBind = 0;        // request (uint name, string interface, uint version, new_id)
constexpr std::uint16_t seatGetKeyboard = 1;     // request (new_id keyboard)
constexpr std::uint16_t keyboardKeymap = 0;      // event (uint format, fd)
constexpr std::uint16_t keyboardModifiers = 4;   // event (serial, depressed, latched, locked, group)
// libwayland passes at most this many descriptors with one write.
constexpr std::size_t descriptorsPerWrite = 28;
// The most one read takes; a direction reads no more while this much waits
// to be written, so that a side that does not read holds the other back.
constexpr std::size_t readBytes = 65536;

// One direction of the relay: bytes read and not yet whole messages, bytes
// and descriptors to write.
struct Direction {
    int from = -1;
    int to = -1;
    std::vector<unsigned char> incoming;
    std::vector<unsigned char> outgoing;
    std::deque<int> descriptors;
    bool ended = false;  // `from` closed; what is left is still written
};

// What the relay knows of the client's objects.
struct Objects {
    std::set<std::uint32_t> registries;
    std::set<std::uint32_t> seats;
    std::map<std::uint32_t, bool> keyboards;  // keyboard -> its keymap came
};

struct Relay {
    std::thread thread;
    int sdlEnd = -1;  // the end handed to SDL; closing it (SDL's quit does) ends the loop
    bool running = false;
};

Relay& relay() {
    static Relay theRelay;
    return theRelay;
}

std::uint32_t wordAt(const unsigned char* bytes, std::size_t index) {
    std::uint32_t word = 0;
    std::memcpy(&word, bytes + 4 * index, sizeof word);
    return word;
}

void appendWords(std::vector<unsigned char>& out, std::initializer_list<std::uint32_t> words) {
    for (const std::uint32_t word : words) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(&word);
        out.insert(out.end(), bytes, bytes + sizeof word);
    }
}

// Notes the objects that one request from SDL creates.
void noteRequest(Objects& objects, const unsigned char* message, std::size_t size) {
    const std::uint32_t object = wordAt(message, 0);
    const std::uint16_t opcode = static_cast<std::uint16_t>(wordAt(message, 1) & 0xFFFFu);
    const std::size_t words = size / 4;
    if (object == displayId && opcode == displayGetRegistry && words >= 3) {
        objects.registries.insert(wordAt(message, 2));
    } else if (objects.registries.count(object) != 0 && opcode == registryBind && words >= 4) {
        // name, then the interface as a length (with its NUL) and padded text.
        const std::uint32_t length = wordAt(message, 3);
        const std::size_t textWords = (length + 3) / 4;
        if (words < 4 + textWords + 2) {
            return;
        }
        const char* interface = reinterpret_cast<const char*>(message + 16);
        if (length == sizeof "wl_seat" && std::memcmp(interface, "wl_seat", length) == 0) {
            objects.seats.insert(wordAt(message, 4 + textWords + 1));
        }
    } else if (objects.seats.count(object) != 0 && opcode == seatGetKeyboard && words >= 3) {
        objects.keyboards[wordAt(message, 2)] = false;
    }
}

// Passes one event from the compositor on to SDL, mended where SDL would
// crash on it.
void passEvent(Objects& objects, const unsigned char* message, std::size_t size, std::vector<unsigned char>& out) {
    const std::uint32_t object = wordAt(message, 0);
    const std::uint16_t opcode = static_cast<std::uint16_t>(wordAt(message, 1) & 0xFFFFu);
    if (object == displayId && opcode == displayDeleteId && size >= headerBytes + 4) {
        const std::uint32_t gone = wordAt(message, 2);
        objects.registries.erase(gone);
        objects.seats.erase(gone);
        objects.keyboards.erase(gone);
    }
    const auto keyboard = objects.keyboards.find(object);
    if (keyboard != objects.keyboards.end() && opcode == keyboardModifiers && !keyboard->second) {
        return;  // no XKB state to apply it to yet
    }
    out.insert(out.end(), message, message + size);
    if (keyboard != objects.keyboards.end() && opcode == keyboardKeymap) {
        keyboard->second = true;
        // Nothing held, the first layout: a valid layout before any key.
        constexpr std::uint32_t modifiersBytes = headerBytes + 5 * 4;
        appendWords(out, {object, modifiersBytes << 16 | keyboardModifiers, 0, 0, 0, 0, 0});
    }
}

// Reads what `d.from` has (bytes and descriptors); false once it closed or
// failed.
bool readSome(Direction& d) {
    unsigned char buffer[readBytes];
    alignas(cmsghdr) unsigned char control[CMSG_SPACE(sizeof(int) * descriptorsPerWrite)];
    iovec part{buffer, sizeof buffer};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    const ssize_t got = recvmsg(d.from, &message, MSG_CMSG_CLOEXEC | MSG_DONTWAIT);
    if (got < 0) {
        return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    }
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS) {
            const std::size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
            for (std::size_t i = 0; i < count; ++i) {
                int fd = -1;
                std::memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof fd);
                d.descriptors.push_back(fd);
            }
        }
    }
    if (got == 0) {
        return false;
    }
    d.incoming.insert(d.incoming.end(), buffer, buffer + got);
    return true;
}

// Moves the whole messages read so far to the bytes to write, through
// `handle` (which appends what is to be written).
template <typename Handle>
void takeMessages(Direction& d, Handle handle) {
    std::size_t at = 0;
    while (d.incoming.size() - at >= headerBytes) {
        const std::size_t size = wordAt(d.incoming.data() + at, 1) >> 16;
        if (size < headerBytes) {
            // Not the protocol: pass the rest on as it is.
            d.outgoing.insert(d.outgoing.end(), d.incoming.begin() + static_cast<std::ptrdiff_t>(at), d.incoming.end());
            at = d.incoming.size();
            break;
        }
        if (d.incoming.size() - at < size) {
            break;
        }
        handle(d.incoming.data() + at, size);
        at += size;
    }
    d.incoming.erase(d.incoming.begin(), d.incoming.begin() + static_cast<std::ptrdiff_t>(at));
}

// Writes what it can of the pending bytes, with the pending descriptors
// (sent no later than the bytes that follow them); false when `d.to` failed.
bool writeSome(Direction& d) {
    while (!d.outgoing.empty()) {
        // With more descriptors than one write carries, each write of them
        // takes one byte only: none may come after the bytes of its message.
        const std::size_t bytes = d.descriptors.size() > descriptorsPerWrite ? 1 : d.outgoing.size();
        iovec part{d.outgoing.data(), bytes};
        msghdr message{};
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        alignas(cmsghdr) unsigned char control[CMSG_SPACE(sizeof(int) * descriptorsPerWrite)];
        const std::size_t count = std::min(d.descriptors.size(), descriptorsPerWrite);
        if (count > 0) {
            message.msg_control = control;
            message.msg_controllen = CMSG_SPACE(sizeof(int) * count);
            cmsghdr* c = CMSG_FIRSTHDR(&message);
            c->cmsg_level = SOL_SOCKET;
            c->cmsg_type = SCM_RIGHTS;
            c->cmsg_len = CMSG_LEN(sizeof(int) * count);
            for (std::size_t i = 0; i < count; ++i) {
                std::memcpy(CMSG_DATA(c) + i * sizeof(int), &d.descriptors[i], sizeof(int));
            }
        }
        const ssize_t sent = sendmsg(d.to, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0) {
            return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
        }
        for (std::size_t i = 0; i < count; ++i) {
            close(d.descriptors.front());
            d.descriptors.pop_front();
        }
        d.outgoing.erase(d.outgoing.begin(), d.outgoing.begin() + sent);
    }
    return true;
}

void closeDescriptors(Direction& d) {
    for (const int fd : d.descriptors) {
        close(fd);
    }
    d.descriptors.clear();
}

// Whether `d` reads on: a socket that hung up or failed is read to its end
// all the same, which is no more than it holds.
bool takesMore(const Direction& d) { return !d.ended && d.outgoing.size() < readBytes; }

void relayMain(int sdl, int compositor) {
    Objects objects;
    Direction requests{sdl, compositor, {}, {}, {}, false};
    Direction events{compositor, sdl, {}, {}, {}, false};
    bool compositorClosed = false;  // it takes no more requests, but what it said is still read
    for (;;) {
        // The compositor closed: what SDL still sends goes nowhere, and its
        // socket, which polls as hung up from now on, is watched no more.
        if (events.ended || compositorClosed) {
            requests.outgoing.clear();
            closeDescriptors(requests);
        }
        pollfd watched[2] = {
            {sdl, static_cast<short>((takesMore(requests) ? POLLIN : 0) | (events.outgoing.empty() ? 0 : POLLOUT)), 0},
            {events.ended ? -1 : compositor,
             static_cast<short>((takesMore(events) ? POLLIN : 0) | (requests.outgoing.empty() ? 0 : POLLOUT)), 0},
        };
        if (poll(watched, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        if (!requests.ended && (watched[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            requests.ended = !readSome(requests);
            takeMessages(requests, [&](const unsigned char* message, std::size_t size) {
                noteRequest(objects, message, size);
                requests.outgoing.insert(requests.outgoing.end(), message, message + size);
            });
        }
        if (!events.ended && (watched[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            events.ended = !readSome(events);
            takeMessages(events, [&](const unsigned char* message, std::size_t size) {
                passEvent(objects, message, size, events.outgoing);
            });
        }
        const bool toCompositor = writeSome(requests);
        compositorClosed = compositorClosed || (!toCompositor && (errno == EPIPE || errno == ECONNRESET));
        const bool toSdl = writeSome(events);
        // SDL closed its connection: nothing more to say to either side. The
        // compositor closed (or failed): SDL gets what it sent, then the end.
        if (requests.ended || (!toCompositor && !compositorClosed) || !toSdl ||
            (events.ended && events.outgoing.empty())) {
            break;
        }
    }
    closeDescriptors(requests);
    closeDescriptors(events);
    close(compositor);
    close(sdl);
}

// The socket of the display SDL would open, as libwayland finds it.
std::string displaySocketPath() {
    const char* name = std::getenv("WAYLAND_DISPLAY");
    const std::string display = name != nullptr && name[0] != '\0' ? name : "wayland-0";
    if (display[0] == '/') {
        return display;
    }
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    return runtime != nullptr && runtime[0] != '\0' ? std::string(runtime) + "/" + display : std::string();
}

int connectTo(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof address.sun_path) {
        errno = ENAMETOOLONG;
        return -1;
    }
    path.copy(address.sun_path, path.size());
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        return -1;
    }
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        const int error = errno;
        close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

}  // namespace

std::string startWaylandRelay() {
    Relay& r = relay();
    if (r.running || std::getenv("WAYLAND_SOCKET") != nullptr) {
        return "the connection is already given";
    }
    const int compositor = connectTo(displaySocketPath());
    if (compositor < 0) {
        return std::strerror(errno);
    }
    int ends[2] = {-1, -1};
    // libwayland keeps SDL's end as it finds it; the relay's end does not block.
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        const std::string cause = std::strerror(errno);
        close(compositor);
        return cause;
    }
    fcntl(ends[1], F_SETFL, fcntl(ends[1], F_GETFL) | O_NONBLOCK);
    const auto undo = [&] {
        close(ends[0]);
        close(ends[1]);
        close(compositor);
    };
    // A thread the system has no room for (its stack, ulimit -u) leaves SDL
    // to connect on its own.
    try {
        r.thread = std::thread(relayMain, ends[1], compositor);
    } catch (const std::system_error& error) {
        undo();
        return "cannot start its thread: " + error.code().message();
    } catch (...) {
        undo();
        throw;
    }
    r.sdlEnd = ends[0];
    setenv("WAYLAND_SOCKET", std::to_string(ends[0]).c_str(), 1);
    r.running = true;
    return std::string();
}

void stopWaylandRelay() {
    Relay& r = relay();
    if (!r.running) {
        return;
    }
    // libwayland takes the variable away when it takes the connection, and
    // closes it when SDL quits; one it never took is closed here. Either way
    // the relay sees its end closed and stops.
    if (std::getenv("WAYLAND_SOCKET") != nullptr) {
        unsetenv("WAYLAND_SOCKET");
        close(r.sdlEnd);
    }
    r.thread.join();
    r.sdlEnd = -1;
    r.running = false;
}

}  // namespace sdl

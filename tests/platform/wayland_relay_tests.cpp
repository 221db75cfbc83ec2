// The Wayland relay between SDL and the compositor, between a pretend client
// (the end SDL would take from WAYLAND_SOCKET) and a pretend compositor (a
// socket in a private runtime folder): requests reach the compositor as
// sent; a keyboard's modifiers before its keymap never reach the client;
// each keymap, with its descriptor, is followed by an empty modifiers event;
// other events pass unchanged; descriptors keep up with their messages; a
// side that does not read holds the other back; the compositor going away
// closes the client's connection once the client has what it said; and a
// relay whose thread cannot start leaves nothing behind.
#include "wayland_relay.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "scratch_folder.h"

namespace {

using Words = std::vector<std::uint32_t>;

// One message: the object, the opcode, the argument words.
Words message(std::uint32_t object, std::uint16_t opcode, const Words& arguments) {
    Words words = {object, static_cast<std::uint32_t>((8 + 4 * arguments.size()) << 16 | opcode)};
    words.insert(words.end(), arguments.begin(), arguments.end());
    return words;
}

Words operator+(Words a, const Words& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// libwayland passes at most this many descriptors with one write.
constexpr std::size_t descriptorsPerWrite = 28;

// Sends `bytes` bytes from `data` in one write, with `fds` alongside.
void sendBytes(int socket, const void* data, std::size_t bytes, const std::vector<int>& fds = {}) {
    ASSERT_LE(fds.size(), descriptorsPerWrite);
    iovec part{const_cast<void*>(data), bytes};
    msghdr header{};
    header.msg_iov = &part;
    header.msg_iovlen = 1;
    alignas(cmsghdr) unsigned char control[CMSG_SPACE(sizeof(int) * descriptorsPerWrite)];
    if (!fds.empty()) {
        header.msg_control = control;
        header.msg_controllen = CMSG_SPACE(sizeof(int) * fds.size());
        cmsghdr* c = CMSG_FIRSTHDR(&header);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN(sizeof(int) * fds.size());
        std::memcpy(CMSG_DATA(c), fds.data(), sizeof(int) * fds.size());
    }
    ASSERT_EQ(sendmsg(socket, &header, MSG_NOSIGNAL), static_cast<ssize_t>(bytes));
}

// Sends the words, with `fd` alongside when given.
void sendWords(int socket, const Words& words, int fd = -1) {
    sendBytes(socket, words.data(), words.size() * 4, fd >= 0 ? std::vector<int>{fd} : std::vector<int>{});
}

// What arrived on a socket: the words, the descriptors, and whether it
// closed.
struct Received {
    Words words;
    std::vector<int> fds;
    bool closed = false;
};

// Reads until `count` words came, the socket closed, or five seconds passed.
Received receiveWords(int socket, std::size_t count) {
    Received got;
    std::vector<unsigned char> bytes;
    while (bytes.size() < count * 4) {
        pollfd watched{socket, POLLIN, 0};
        if (poll(&watched, 1, 5000) <= 0)
            break;
        unsigned char buffer[4096];
        alignas(cmsghdr) unsigned char control[CMSG_SPACE(sizeof(int) * descriptorsPerWrite)];
        iovec part{buffer, sizeof buffer};
        msghdr header{};
        header.msg_iov = &part;
        header.msg_iovlen = 1;
        header.msg_control = control;
        header.msg_controllen = sizeof control;
        const ssize_t n = recvmsg(socket, &header, MSG_CMSG_CLOEXEC);
        for (cmsghdr* c = CMSG_FIRSTHDR(&header); c != nullptr; c = CMSG_NXTHDR(&header, c))
            for (std::size_t i = 0; i < (c->cmsg_len - CMSG_LEN(0)) / sizeof(int); ++i) {
                int fd = -1;
                std::memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof fd);
                got.fds.push_back(fd);
            }
        if (n <= 0) {
            got.closed = n == 0;
            break;
        }
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
    got.words.resize(bytes.size() / 4);
    std::memcpy(got.words.data(), bytes.data(), got.words.size() * 4);
    return got;
}

// A 1 KiB message of an object that is no keyboard.
const Words& bulkMessage() {
    static const Words words = message(7, 0, Words(254, 0));
    return words;
}

// Sends bulk messages without blocking until the socket has stayed full for
// a second or `most` bytes went; returns the bytes sent (the last message
// may be cut short).
std::size_t sendUntilHeldBack(int socket, std::size_t most) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(bulkMessage().data());
    const std::size_t size = bulkMessage().size() * 4;
    std::size_t sent = 0;
    while (sent < most) {
        const std::size_t at = sent % size;
        const ssize_t n = send(socket, bytes + at, size - at, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        pollfd watched{socket, POLLOUT, 0};
        if ((n < 0 && errno != EAGAIN) || poll(&watched, 1, 1000) == 0) {
            break;
        }
    }
    return sent;
}

// The requests that make object 4 a keyboard: the registry (2), a seat bound
// through it (3, "wl_seat" padded to two words), its keyboard (4).
Words keyboardRequests() {
    std::uint32_t seatName[2] = {};
    std::memcpy(seatName, "wl_seat", 8);
    return message(1, 1, {2}) + message(2, 0, {5, 8, seatName[0], seatName[1], 7, 3}) + message(3, 1, {4});
}

class WaylandRelayTest : public testing::Test {
protected:
    void SetUp() override {
        const std::string path = runtime_.path() + "/wayland-relay-test";
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        ASSERT_LT(path.size(), sizeof address.sun_path);
        path.copy(address.sun_path, path.size());
        listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_EQ(bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        ASSERT_EQ(listen(listener_, 1), 0);
        setenv("XDG_RUNTIME_DIR", runtime_.path().c_str(), 1);
        setenv("WAYLAND_DISPLAY", "wayland-relay-test", 1);
        unsetenv("WAYLAND_SOCKET");
        ASSERT_EQ(sdl::startWaylandRelay(), "");
        const char* given = std::getenv("WAYLAND_SOCKET");
        ASSERT_NE(given, nullptr) << "no end for the client";
        client_ = std::atoi(given);
        unsetenv("WAYLAND_SOCKET");  // taken, as libwayland does
        compositor_ = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        ASSERT_GE(compositor_, 0);
    }

    void TearDown() override {
        if (client_ >= 0)
            close(client_);  // as SDL does when it quits
        sdl::stopWaylandRelay();
        if (compositor_ >= 0)
            close(compositor_);
        if (listener_ >= 0)
            close(listener_);
    }

    support::ScratchFolder runtime_;
    int listener_ = -1;
    int compositor_ = -1;
    int client_ = -1;
};

TEST_F(WaylandRelayTest, RequestsReachTheCompositorAsSent) {
    const Words sent = keyboardRequests() + message(9, 3, {1, 2, 3});
    sendWords(client_, sent);
    EXPECT_EQ(receiveWords(compositor_, sent.size()).words, sent);
}

// Modifiers before the keymap (SDL would apply them to an XKB state it does
// not have yet) are dropped; the keymap comes with its descriptor and an
// empty modifiers event of the first layout after it; the compositor's own
// modifiers then pass.
TEST_F(WaylandRelayTest, KeyboardGetsNoModifiersBeforeItsKeymapAndALayoutRightAfterIt) {
    const Words requests = keyboardRequests();
    sendWords(client_, requests);
    ASSERT_EQ(receiveWords(compositor_, requests.size()).words, requests);
    const int keymap = memfd_create("keymap", MFD_CLOEXEC);
    ASSERT_GE(keymap, 0);
    ASSERT_EQ(ftruncate(keymap, 64), 0);
    const Words early = message(4, 4, {10, 1, 0, 0, 0});
    const Words keymapEvent = message(4, 0, {1, 64});
    const Words late = message(4, 4, {11, 1, 0, 0, 0});
    const Words other = message(7, 4, {12, 1, 0, 0, 0});  // not a keyboard: passes as it is
    sendWords(compositor_, early + other);
    sendWords(compositor_, keymapEvent, keymap);
    sendWords(compositor_, late);
    const Words expected = other + keymapEvent + message(4, 4, {0, 0, 0, 0, 0}) + late;
    const Received got = receiveWords(client_, expected.size());
    EXPECT_EQ(got.words, expected);
    ASSERT_EQ(got.fds.size(), 1u) << "the keymap's descriptor did not come";
    struct stat sent {}, came {};
    ASSERT_EQ(fstat(keymap, &sent), 0);
    ASSERT_EQ(fstat(got.fds[0], &came), 0);
    EXPECT_EQ(sent.st_ino, came.st_ino) << "another file came";
    close(got.fds[0]);
    close(keymap);
}

// A keyboard's id used again for another object after the compositor said it
// was deleted is no keyboard any more.
TEST_F(WaylandRelayTest, DeletedKeyboardIsForgotten) {
    const Words requests = keyboardRequests();
    sendWords(client_, requests);
    ASSERT_EQ(receiveWords(compositor_, requests.size()).words, requests);
    const Words deleted = message(1, 1, {4});
    const Words modifiers = message(4, 4, {10, 1, 0, 0, 0});
    sendWords(compositor_, deleted + modifiers);
    EXPECT_EQ(receiveWords(client_, deleted.size() + modifiers.size()).words, deleted + modifiers);
}

TEST_F(WaylandRelayTest, CompositorGoingAwayClosesTheClientsConnection) {
    const Words event = message(1, 1, {42});
    sendWords(compositor_, event);
    close(compositor_);
    compositor_ = -1;
    const Received got = receiveWords(client_, event.size() + 1);
    EXPECT_EQ(got.words, event) << "what the compositor said before it went is lost";
    EXPECT_TRUE(got.closed);
}

// One direction of the relay, for the cases that hold in both.
struct Way {
    const char* name;
    int from;
    int to;
};

// Descriptors that came with more reads than one write can carry (half a
// header with 28, the other half with 28 more) are all passed on by the time
// the message is: libwayland takes a message's descriptors from those that
// came with or before its bytes.
TEST_F(WaylandRelayTest, EveryDescriptorIsPassedOnByTheTimeItsMessageIs) {
    const Words header = message(9, 0, {});
    const int file = memfd_create("relayed", MFD_CLOEXEC);
    ASSERT_GE(file, 0);
    const std::vector<int> fds(descriptorsPerWrite, file);
    for (const Way& way : {Way{"requests", client_, compositor_}, Way{"events", compositor_, client_}}) {
        SCOPED_TRACE(way.name);
        sendBytes(way.from, header.data(), 4, fds);
        sendBytes(way.from, reinterpret_cast<const unsigned char*>(header.data()) + 4, 4, fds);
        const Received got = receiveWords(way.to, header.size());
        EXPECT_EQ(got.words, header);
        EXPECT_EQ(got.fds.size(), 2 * descriptorsPerWrite) << "descriptors came after their message";
        for (const int fd : got.fds) {
            close(fd);
        }
    }
    close(file);
}

// A side that reads nothing holds the other back, as its own socket would,
// instead of the relay keeping all that comes.
TEST_F(WaylandRelayTest, SideThatDoesNotReadHoldsTheOtherBack) {
    constexpr std::size_t most = std::size_t{64} << 20;
    for (const Way& way : {Way{"requests", client_, compositor_}, Way{"events", compositor_, client_}}) {
        SCOPED_TRACE(way.name);
        EXPECT_LT(sendUntilHeldBack(way.from, most), most) << "the relay buffers without bound";
    }
}

// The compositor gone before the client read all it said: the relay waits
// for the client without spinning, then hands it every whole message and the
// end.
TEST_F(WaylandRelayTest, CompositorsLastWordsWaitIdlyForTheClient) {
    const std::size_t sent = sendUntilHeldBack(compositor_, std::size_t{2} << 20);
    close(compositor_);
    compositor_ = -1;
    timespec before{}, after{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &before);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &after);
    const double busy =
        static_cast<double>(after.tv_sec - before.tv_sec) + static_cast<double>(after.tv_nsec - before.tv_nsec) * 1e-9;
    EXPECT_LT(busy, 0.5) << "the relay spins while it waits for the client";
    const std::size_t whole = sent - sent % (bulkMessage().size() * 4);
    const Received got = receiveWords(client_, whole / 4 + 1);
    EXPECT_EQ(got.words.size() * 4, whole);
    EXPECT_TRUE(got.closed);
}

// A request the compositor can no longer take (it stopped reading, as one
// that closes does) ends neither what it said before nor what it says until
// it closes: the client gets every whole message, then the end.
TEST_F(WaylandRelayTest, RequestTheCompositorCannotTakeLosesNothingItSaid) {
    const std::size_t sent = sendUntilHeldBack(compositor_, std::size_t{2} << 20);
    ASSERT_EQ(shutdown(compositor_, SHUT_RD), 0);
    sendWords(client_, message(9, 3, {1}));
    close(compositor_);
    compositor_ = -1;
    const std::size_t whole = sent - sent % (bulkMessage().size() * 4);
    const Received got = receiveWords(client_, whole / 4 + 1);
    EXPECT_EQ(got.words.size() * 4, whole) << "what the compositor said is lost";
    EXPECT_TRUE(got.closed);
}

// The open descriptors of the process.
std::size_t openDescriptors() {
    std::size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        static_cast<void>(entry);
        ++count;
    }
    return count;
}

// A relay whose thread cannot start (no room for its stack) says so and
// leaves nothing behind: SDL then connects on its own.
TEST_F(WaylandRelayTest, RelayWhoseThreadCannotStartLeavesNothingBehind) {
    close(client_);
    client_ = -1;
    sdl::stopWaylandRelay();
    const std::size_t before = openDescriptors();
    pthread_attr_t defaults;
    ASSERT_EQ(pthread_getattr_default_np(&defaults), 0);
    pthread_attr_t huge;
    ASSERT_EQ(pthread_attr_init(&huge), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&huge, std::size_t{1} << 47), 0);
    ASSERT_EQ(pthread_setattr_default_np(&huge), 0);
    const std::string cause = sdl::startWaylandRelay();
    ASSERT_EQ(pthread_setattr_default_np(&defaults), 0);
    pthread_attr_destroy(&huge);
    pthread_attr_destroy(&defaults);
    EXPECT_NE(cause, "");
    EXPECT_EQ(std::getenv("WAYLAND_SOCKET"), nullptr) << "SDL would take a connection nobody relays";
    EXPECT_EQ(openDescriptors(), before);
    // Nothing left to stop, and a later start works.
    sdl::stopWaylandRelay();
    EXPECT_EQ(sdl::startWaylandRelay(), "");
    const char* given = std::getenv("WAYLAND_SOCKET");
    ASSERT_NE(given, nullptr);
    client_ = std::atoi(given);
    unsetenv("WAYLAND_SOCKET");
}

}  // namespace

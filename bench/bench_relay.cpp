// bench_relay TARGET_PORT [HOLD_MICROSECONDS]
//
// A TCP relay that stands for a network between the driver and the database server:
// it listens on 127.0.0.1 (a free port, printed as "PORT n" on its first line of
// output), passes every connection on to 127.0.0.1:TARGET_PORT, and holds every
// chunk it reads for HOLD_MICROSECONDS (default 500) before passing it on, in each
// direction. A request and its answer thus take about twice that longer, as on a
// network with that round-trip time; the bandwidth is not limited.
//
// It counts turns: a turn is a burst of the client's data followed by the server's
// answer, i.e. one round trip the client had to wait for. Each line "count" on its
// standard input is answered with one line
//   TURNS t CONNECTIONS c UP_CHUNKS u DOWN_CHUNKS d UP_BYTES ub DOWN_BYTES db LATE_US l
// (totals since the start, over all connections; l is how much later than due the
// chunks went on, all together, which the machine's load adds to the hold). It ends when its
// standard input ends, so it never outlives the benchmark that started it.
//
// BENCH_RELAY_LOG=FILE writes a line per chunk to FILE: the connection, its
// direction, its size and, read as TDS packets, the types of the packets that start
// in it (batch: a SQL batch, rpc: a procedure call, reply: the server's tabular
// result, attention, tm: a transaction manager request, login, prelogin), each
// followed by "." where the packet ends its message. For finding out where a round
// trip comes from.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace {
long long NowNs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (long long)t.tv_sec * 1000000000LL + t.tv_nsec;
}

[[noreturn]] void Die(const char* what) {
    std::fprintf(stderr, "bench_relay: %s: %s\n", what, std::strerror(errno));
    std::exit(1);
}

void NonBlocking(int fd) {
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

void NoDelay(int fd) {
    // What leaves the relay must leave when its time comes, not when Nagle allows.
    int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

struct TChunk {
    long long due; // when it may go on
    std::string data;
    size_t sent = 0;
};

// One direction of a connection: what was read from `from` and waits to go to `to`.
struct TDirection {
    int from = -1, to = -1;
    std::deque<TChunk> held;
    bool ended = false;    // `from` has no more to send
    bool shutDown = false; // and `to` has been told so
    bool blocked = false;  // `to` did not take everything last time
    size_t packetLeft = 0; // for the log: bytes of a TDS packet still to come
};

struct TConnection {
    TDirection up, down; // client to server, server to client
    bool awaitingAnswer = false;
    bool closed = false;
};

long long hold = 500'000;
unsigned long long turns = 0, connections = 0, upChunks = 0, downChunks = 0, upBytes = 0,
                   downBytes = 0;
// How much later than due the chunks went on, in all: what the machine's load adds
// to the hold.
unsigned long long lateNs = 0;
std::vector<std::unique_ptr<TConnection>> links;
char buffer[1 << 16];
FILE* logFile = nullptr;

// The TDS packets that start in a chunk, named by their type; `left` carries over
// the bytes of a packet the chunk's end cut, so the next chunk is read from where
// its next packet starts.
std::string PacketTypes(const char* data, size_t size, size_t& left) {
    std::string types;
    size_t at = left < size ? left : size;
    left -= at;
    while (at + 8 <= size) {
        const unsigned char* h = reinterpret_cast<const unsigned char*>(data + at);
        const size_t length = (size_t(h[2]) << 8) | h[3];
        const char* name = "?";
        switch (h[0]) {
        case 0x01:
            name = "batch";
            break;
        case 0x03:
            name = "rpc";
            break;
        case 0x04:
            name = "reply";
            break;
        case 0x06:
            name = "attention";
            break;
        case 0x0E:
            name = "tm";
            break;
        case 0x10:
            name = "login";
            break;
        case 0x12:
            name = "prelogin";
            break;
        }
        types += (types.empty() ? "" : " ") + std::string(name) + ((h[1] & 0x01) ? "." : "");
        if (length < 8) // not a TDS header after all (an encrypted stream): stop naming
            return types + " ?";
        if (at + length > size) {
            left = at + length - size;
            return types;
        }
        at += length;
    }
    if (at < size) // a header cut by the chunk's end
        types += " ?";
    return types;
}

// Takes in whatever `from` has sent.
void ReadInto(TConnection& c, TDirection& d, bool up) {
    while (!d.ended) {
        const ssize_t n = recv(d.from, buffer, sizeof buffer, 0);
        if (n > 0) {
            d.held.push_back({NowNs() + hold, std::string(buffer, size_t(n))});
            if (logFile)
                std::fprintf(logFile, "%p %s %zd %s\n", static_cast<void*>(&c), up ? ">" : "<", n,
                             PacketTypes(buffer, size_t(n), d.packetLeft).c_str());
            if (up) {
                ++upChunks;
                upBytes += (unsigned long long)n;
                c.awaitingAnswer = true;
            } else {
                ++downChunks;
                downBytes += (unsigned long long)n;
                if (c.awaitingAnswer)
                    ++turns;
                c.awaitingAnswer = false;
            }
            continue;
        }
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
            d.ended = true;
        return;
    }
}

// Passes on what is due.
void WriteDue(TDirection& d, long long now) {
    d.blocked = false;
    while (!d.held.empty() && d.held.front().due <= now) {
        TChunk& chunk = d.held.front();
        const ssize_t n = send(d.to, chunk.data.data() + chunk.sent, chunk.data.size() - chunk.sent,
                               MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                d.blocked = true;
                return;
            }
            if (errno == EINTR)
                continue;
            // The other end is gone: what is held for it can never arrive.
            d.held.clear();
            d.ended = true;
            return;
        }
        if (chunk.sent == 0)
            lateNs += (unsigned long long)(now - chunk.due);
        chunk.sent += size_t(n);
        if (chunk.sent == chunk.data.size())
            d.held.pop_front();
    }
    if (d.held.empty() && d.ended && !d.shutDown) {
        shutdown(d.to, SHUT_WR);
        d.shutDown = true;
    }
}

void Accept(int listener, int targetPort) {
    for (;;) {
        const int client = accept(listener, nullptr, nullptr);
        if (client < 0)
            return;
        const int server = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(uint16_t(targetPort));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // A blocking connect on the loopback: it is answered at once.
        if (server < 0 || connect(server, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
            std::fprintf(stderr, "bench_relay: cannot reach port %d: %s\n", targetPort,
                         std::strerror(errno));
            close(client);
            if (server >= 0)
                close(server);
            continue;
        }
        NonBlocking(client);
        NonBlocking(server);
        NoDelay(client);
        NoDelay(server);
        auto c = std::make_unique<TConnection>();
        c->up.from = client;
        c->up.to = server;
        c->down.from = server;
        c->down.to = client;
        links.push_back(std::move(c));
        ++connections;
    }
}

// Answers the benchmark's questions; false when it has gone.
bool Command(std::string& pending) {
    char text[256];
    const ssize_t n = read(0, text, sizeof text);
    if (n <= 0)
        return false;
    pending.append(text, size_t(n));
    size_t end;
    while ((end = pending.find('\n')) != std::string::npos) {
        const std::string line = pending.substr(0, end);
        pending.erase(0, end + 1);
        if (line == "count")
            std::printf("TURNS %llu CONNECTIONS %llu UP_CHUNKS %llu DOWN_CHUNKS %llu UP_BYTES %llu"
                        " DOWN_BYTES %llu LATE_US %llu\n",
                        turns, connections, upChunks, downChunks, upBytes, downBytes,
                        lateNs / 1000);
        else
            std::printf("ERROR unknown command\n");
        std::fflush(stdout);
    }
    return true;
}
} // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: bench_relay TARGET_PORT [HOLD_MICROSECONDS]\n");
        return 2;
    }
    const int targetPort = std::atoi(argv[1]);
    if (argc == 3)
        hold = std::atoll(argv[2]) * 1000LL;
    signal(SIGPIPE, SIG_IGN);
    if (const char* log = std::getenv("BENCH_RELAY_LOG"))
        logFile = std::fopen(log, "w");
    // The default slack of 50 µs would be a tenth of the hold; ask for the timer's best.
    prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);
    // A network's delay does not grow with the machine's load: where allowed, run
    // first when a chunk falls due (the relay sleeps nearly all the time, so it takes
    // little from anyone). Without the right to, the load adds to the hold; the
    // count tells by how much.
    if (!std::getenv("BENCH_RELAY_NO_PRIORITY")) {
        sched_param priority{};
        priority.sched_priority = 10;
        sched_setscheduler(0, SCHED_FIFO, &priority);
    }

    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    if (listener < 0)
        Die("socket");
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 ||
        listen(listener, 16) != 0)
        Die("listen");
    socklen_t length = sizeof at;
    getsockname(listener, reinterpret_cast<sockaddr*>(&at), &length);
    NonBlocking(listener);
    std::printf("PORT %d\n", ntohs(at.sin_port));
    std::fflush(stdout);

    std::string pending;
    std::vector<pollfd> fds;
    for (;;) {
        // Wait for input, for a blocked peer to take more, or for the next chunk to be due.
        const long long now = NowNs();
        long long next = -1;
        fds.clear();
        fds.push_back({0, POLLIN, 0});
        fds.push_back({listener, POLLIN, 0});
        for (auto& c : links) {
            for (TDirection* d : {&c->up, &c->down}) {
                if (!d->ended)
                    fds.push_back({d->from, POLLIN, 0});
                if (d->blocked)
                    fds.push_back({d->to, POLLOUT, 0});
                else if (!d->held.empty() && (next < 0 || d->held.front().due < next))
                    next = d->held.front().due;
            }
        }
        timespec wait{};
        timespec* timeout = nullptr;
        if (next >= 0) {
            const long long left = next > now ? next - now : 0;
            wait.tv_sec = time_t(left / 1000000000LL);
            wait.tv_nsec = long(left % 1000000000LL);
            timeout = &wait;
        }
        if (ppoll(fds.data(), fds.size(), timeout, nullptr) < 0 && errno != EINTR)
            Die("ppoll");

        if (fds[0].revents && !Command(pending))
            return 0;
        if (fds[1].revents & POLLIN)
            Accept(listener, targetPort);
        // Read everything that arrived before passing anything on, so a chunk's hold
        // starts when it arrived, not when the loop came round to it.
        for (auto& c : links) {
            ReadInto(*c, c->up, true);
            ReadInto(*c, c->down, false);
        }
        const long long then = NowNs();
        for (auto& c : links) {
            WriteDue(c->up, then);
            WriteDue(c->down, then);
            if (c->up.shutDown && c->down.shutDown) {
                close(c->up.from);
                close(c->down.from);
                c->closed = true;
            }
        }
        for (size_t i = 0; i < links.size();)
            if (links[i]->closed)
                links.erase(links.begin() + long(i));
            else
                ++i;
    }
}

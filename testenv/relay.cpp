// testrelay TARGET_PORT
//
// The network between the ODBC driver and the T-SQL test server, with the faults a
// network has, steered by the tests. testenv/run starts it once the server is
// up (the data source msVantrelRelay points at it) and stops it at its end.
//
// It listens on two free ports of 127.0.0.1 and prints them as one line
//   PORT data control
// on its standard output. Every connection to the data port is passed on to
// 127.0.0.1:TARGET_PORT (the TDS port) byte for byte, packet by packet. The relay
// reads TDS's framing: an 8-byte header (type, status, big-endian length of the
// whole packet, ...), a message being the packets up to the one with status bit
// 0x01 (end of message). What the client sends as a message of type 0x01 (SQL
// batch), 0x03 (RPC) or 0x0E (transaction manager) is a request, and the relay
// numbers the requests of all its connections from 1 (since the start or the last
// reset). 0x06 is the attention, the client's cancel; the login (0x10) and prelogin
// (0x12) are no requests. What FreeTDS (TDS 7.4) sends for the program, as TDSDUMP
// shows it: a statement, or a batch's statements together, as one SQL batch; a
// prepared statement (the listing) as a SQL batch that describes it and that an
// attention ends, then an RPC (sp_prepexec), and an RPC (sp_unprepare) when it is
// freed; autocommit turned off, each commit and each rollback as a transaction
// manager request (begin, commit, rollback; commit and rollback begin the next
// transaction while autocommit stays off).
//
// The control port speaks lines; every command is answered with one line, "ok ..."
// or "error ...". N counts from the command on: "1" is the next request.
//   count          ok R: the requests seen since the last reset
//   reset          ok: the count back to 0, every armed fault disarmed, a held answer
//                  released
//   cut N          ok: the N-th request is not passed on; both sides of its connection
//                  are closed at once (the link died before the statement reached the
//                  server)
//   cut-after N    ok: the N-th request is passed on, and its connection is closed
//                  once the server's whole answer has arrived, none of it passed on
//                  (the server did it; the client never learns)
//   hold N         ok: the N-th request is passed on and its answer held, until the
//                  client sends an attention (which goes on to the server, and then
//                  the answer and whatever follows it) or until "release"
//   held           ok H: the links whose held answer has come whole (0 when none)
//   release        ok: the held answer goes on
//   connections    ok C: the connections open through the relay
// A new "cut", "cut-after" or "hold" replaces an armed one of its kind. Ends on TERM,
// or when the process that started it ends.
//
// TESTRELAY_LOG=FILE writes a line per request to FILE: its number, its connection,
// its type, and for a SQL batch its first characters (for finding out what the
// driver sends for a statement).
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {
[[noreturn]] void Die(const char* what) {
    std::fprintf(stderr, "testrelay: %s: %s\n", what, std::strerror(errno));
    std::exit(1);
}

void NonBlocking(int fd) {
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

void NoDelay(int fd) {
    int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

int Listen(uint16_t& port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        Die("socket");
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 || listen(fd, 64) != 0)
        Die("listen");
    socklen_t length = sizeof at;
    getsockname(fd, reinterpret_cast<sockaddr*>(&at), &length);
    port = ntohs(at.sin_port);
    NonBlocking(fd);
    return fd;
}

const unsigned char kSqlBatch = 0x01, kRpc = 0x03, kAttention = 0x06, kTransaction = 0x0E;
const size_t kHeader = 8;

// One direction of a connection: what came from `from`, cut into whole packets, and
// what waits to go to `to`.
struct TDirection {
    int from = -1, to = -1;
    std::string in;         // read, not yet a whole packet
    std::string out;        // whole packets for `to`
    bool inMessage = false; // the last whole packet did not end its message
    bool ended = false;     // `from` sends no more
    bool shutDown = false;  // and `to` has been told so
    bool framed = true;     // false once the data stopped looking like TDS: passed as it comes
};

struct TConnection {
    int id = 0;
    TDirection up, down;         // client to server, server to client
    bool cutAfterAnswer = false; // close once the server's answer is whole
    bool holding = false;        // keep the server's answer in `held`
    bool heldWhole = false;      // and it has arrived whole
    std::string held;
    bool closed = false;
};

std::vector<std::unique_ptr<TConnection>> links;
int nextId = 1;
long requests = 0;
long cutAt = 0, cutAfterAt = 0, holdAt = 0; // request numbers; 0: not armed
FILE* logFile = nullptr;
char buffer[1 << 16];

void Close(TConnection& c) {
    if (c.closed)
        return;
    close(c.up.from);
    close(c.down.from);
    c.closed = true;
}

void Release(TConnection& c) {
    c.down.out += c.held;
    c.held.clear();
    c.holding = false;
    c.heldWhole = false;
}

void LogRequest(const TConnection& c, unsigned char type, const std::string& packet) {
    if (!logFile)
        return;
    std::string text;
    if (type == kSqlBatch) {
        // After the header: the ALL_HEADERS block (its total length first), then
        // the batch in UCS-2.
        size_t at = kHeader;
        if (packet.size() >= at + 4) {
            const auto* p = reinterpret_cast<const unsigned char*>(packet.data() + at);
            const size_t headers = p[0] | (p[1] << 8) | (p[2] << 16) | (size_t(p[3]) << 24);
            if (headers >= 4 && headers < 1000)
                at += headers;
        }
        for (; at + 1 < packet.size() && text.size() < 100; at += 2) {
            const unsigned char ch = static_cast<unsigned char>(packet[at]);
            text += (ch >= 0x20 && ch < 0x7F && packet[at + 1] == 0) ? char(ch) : '.';
        }
    }
    std::fprintf(logFile, "%ld conn %d type 0x%02X %s\n", requests, c.id, type, text.c_str());
    std::fflush(logFile);
}

// A whole packet from the client: counted, cut, or passed on.
void ClientPacket(TConnection& c, const std::string& packet) {
    const unsigned char type = static_cast<unsigned char>(packet[0]);
    const bool starts = !c.up.inMessage;
    c.up.inMessage = !(static_cast<unsigned char>(packet[1]) & 0x01);
    if (starts && type == kAttention && c.holding) {
        // The attention goes to the server first; its acknowledgement then follows
        // the answer that was held.
        c.up.out += packet;
        Release(c);
        return;
    }
    if (starts && (type == kSqlBatch || type == kRpc || type == kTransaction)) {
        ++requests;
        LogRequest(c, type, packet);
        if (requests == cutAt) {
            cutAt = 0;
            Close(c);
            return;
        }
        if (requests == cutAfterAt) {
            cutAfterAt = 0;
            c.cutAfterAnswer = true;
        }
        if (requests == holdAt) {
            holdAt = 0;
            c.holding = true;
            c.heldWhole = false;
        }
    }
    c.up.out += packet;
}

// A whole packet from the server.
void ServerPacket(TConnection& c, const std::string& packet) {
    const bool ends = static_cast<unsigned char>(packet[1]) & 0x01;
    if (c.cutAfterAnswer) {
        if (ends)
            Close(c);
        return;
    }
    if (c.holding) {
        c.held += packet;
        if (ends)
            c.heldWhole = true;
        return;
    }
    c.down.out += packet;
}

// Takes in what `from` sent and hands on its whole packets.
void ReadInto(TConnection& c, TDirection& d, bool up) {
    while (!d.ended && !c.closed) {
        const ssize_t n = recv(d.from, buffer, sizeof buffer, 0);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
            d.ended = true;
            break;
        }
        if (n < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (!d.framed) {
            d.out.append(buffer, size_t(n));
            continue;
        }
        d.in.append(buffer, size_t(n));
        while (d.in.size() >= kHeader && !c.closed) {
            const auto* h = reinterpret_cast<const unsigned char*>(d.in.data());
            const size_t length = (size_t(h[2]) << 8) | h[3];
            if (length < kHeader) {
                // Not TDS (or no longer): everything goes on unread.
                d.framed = false;
                d.out += d.in;
                d.in.clear();
                break;
            }
            if (d.in.size() < length)
                break;
            const std::string packet = d.in.substr(0, length);
            d.in.erase(0, length);
            up ? ClientPacket(c, packet) : ServerPacket(c, packet);
        }
    }
}

// Passes on what is waiting; false when `to` is gone.
void WriteOut(TConnection& c, TDirection& d) {
    while (!d.out.empty() && !c.closed) {
        const ssize_t n = send(d.to, d.out.data(), d.out.size(), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                Close(c);
            return;
        }
        d.out.erase(0, size_t(n));
    }
    if (d.out.empty() && d.ended && !d.shutDown && !c.closed) {
        // What came before the end goes first, then the end itself.
        if (!d.in.empty()) {
            d.out.swap(d.in);
            return;
        }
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
        // A blocking connect on the loopback is answered at once; a server that is
        // down refuses it, and the client sees its connection closed.
        if (server < 0 || connect(server, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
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
        c->id = nextId++;
        c->up.from = client;
        c->up.to = server;
        c->down.from = server;
        c->down.to = client;
        links.push_back(std::move(c));
    }
}

long Number(const std::string& text) {
    char* end = nullptr;
    const long n = std::strtol(text.c_str(), &end, 10);
    return end && *end == 0 && n > 0 ? n : 0;
}

std::string Command(const std::string& line) {
    const size_t space = line.find(' ');
    const std::string verb = line.substr(0, space);
    const std::string argument = space == std::string::npos ? "" : line.substr(space + 1);
    if (verb == "count" && argument.empty())
        return "ok " + std::to_string(requests);
    if (verb == "reset" && argument.empty()) {
        requests = 0;
        cutAt = cutAfterAt = holdAt = 0;
        for (auto& c : links) {
            c->cutAfterAnswer = false;
            if (c->holding)
                Release(*c);
        }
        return "ok";
    }
    if (verb == "cut" || verb == "cut-after" || verb == "hold") {
        const long n = Number(argument);
        if (n == 0)
            return "error " + verb + " needs a request number from 1";
        (verb == "cut" ? cutAt : verb == "hold" ? holdAt : cutAfterAt) = requests + n;
        return "ok";
    }
    if (verb == "held" && argument.empty()) {
        int whole = 0;
        for (auto& c : links)
            whole += !c->closed && c->heldWhole;
        return "ok " + std::to_string(whole);
    }
    if (verb == "release" && argument.empty()) {
        for (auto& c : links)
            if (c->holding)
                Release(*c);
        return "ok";
    }
    if (verb == "connections" && argument.empty()) {
        int open = 0;
        for (auto& c : links)
            open += !c->closed;
        return "ok " + std::to_string(open);
    }
    return "error unknown command: " + line;
}

struct TControl {
    int fd = -1;
    std::string in, out;
    bool closed = false;
};
std::vector<std::unique_ptr<TControl>> controls;

void ReadControl(TControl& k) {
    for (;;) {
        const ssize_t n = recv(k.fd, buffer, sizeof buffer, 0);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
            k.closed = true;
            break;
        }
        if (n < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        k.in.append(buffer, size_t(n));
    }
    size_t end;
    while ((end = k.in.find('\n')) != std::string::npos) {
        std::string line = k.in.substr(0, end);
        k.in.erase(0, end + 1);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
            line.pop_back();
        k.out += Command(line) + "\n";
    }
    while (!k.out.empty()) {
        // An answer is a line: it goes at once, or the control connection is dropped.
        const ssize_t n = send(k.fd, k.out.data(), k.out.size(), MSG_NOSIGNAL);
        if (n <= 0) {
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                break;
            k.closed = true;
            break;
        }
        k.out.erase(0, size_t(n));
    }
}

volatile sig_atomic_t stop = 0;
void OnTerm(int) {
    stop = 1;
}
} // namespace

int main(int argc, char** argv) {
    if (argc != 2 || std::atoi(argv[1]) <= 0) {
        std::fprintf(stderr, "usage: testrelay TARGET_PORT\n");
        return 2;
    }
    const int targetPort = std::atoi(argv[1]);
    // Never outlive testenv/run, however it ends.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    signal(SIGPIPE, SIG_IGN);
    struct sigaction term {};
    term.sa_handler = OnTerm;
    sigaction(SIGTERM, &term, nullptr);
    sigaction(SIGINT, &term, nullptr);
    if (const char* log = std::getenv("TESTRELAY_LOG"))
        logFile = std::fopen(log, "a");

    uint16_t dataPort = 0, controlPort = 0;
    const int data = Listen(dataPort);
    const int control = Listen(controlPort);
    std::printf("PORT %u %u\n", unsigned(dataPort), unsigned(controlPort));
    std::fflush(stdout);

    std::vector<pollfd> fds;
    while (!stop) {
        fds.clear();
        fds.push_back({data, POLLIN, 0});
        fds.push_back({control, POLLIN, 0});
        for (auto& k : controls)
            fds.push_back({k->fd, short(POLLIN | (k->out.empty() ? 0 : POLLOUT)), 0});
        // Every socket is read and written in each round whatever woke it; poll only
        // waits for something to do.
        for (auto& c : links)
            for (TDirection* d : {&c->up, &c->down}) {
                if (!d->ended)
                    fds.push_back({d->from, POLLIN, 0});
                if (!d->out.empty())
                    fds.push_back({d->to, POLLOUT, 0});
            }
        if (poll(fds.data(), fds.size(), 1000) < 0 && errno != EINTR)
            Die("poll");
        if (stop)
            break;
        if (fds[0].revents & POLLIN)
            Accept(data, targetPort);
        if (fds[1].revents & POLLIN) {
            for (;;) {
                const int fd = accept(control, nullptr, nullptr);
                if (fd < 0)
                    break;
                NonBlocking(fd);
                NoDelay(fd);
                auto k = std::make_unique<TControl>();
                k->fd = fd;
                controls.push_back(std::move(k));
            }
        }
        for (auto& k : controls)
            ReadControl(*k);
        for (auto& c : links) {
            ReadInto(*c, c->up, true);
            ReadInto(*c, c->down, false);
            WriteOut(*c, c->up);
            WriteOut(*c, c->down);
            if (!c->closed && c->up.shutDown && c->down.shutDown)
                Close(*c);
        }
        for (size_t i = 0; i < links.size();)
            if (links[i]->closed)
                links.erase(links.begin() + long(i));
            else
                ++i;
        for (size_t i = 0; i < controls.size();)
            if (controls[i]->closed) {
                close(controls[i]->fd);
                controls.erase(controls.begin() + long(i));
            } else
                ++i;
    }
    return 0;
}

/*
 * Steers a relay process over one loopback TCP connection with a line protocol: the methods turn
 * into command lines for Command, which sends one, blocks until one line comes back and throws
 * unless that is "ok" or begins with "ok ". The constructor connects, limits the wait for answers
 * and resets the relay; the destructor resets it again and closes the socket. The port comes from
 * the environment through ControlPort. Nothing locks the socket, so one object must not be used by
 * two threads at once: their answers would mix.
 */
#include "TestRelay.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>
#endif

namespace {
#ifdef _WIN32
using TSocket = SOCKET;
const TSocket kNoSocket = INVALID_SOCKET;
void CloseSocket(TSocket s) {
    closesocket(s);
}
std::string SocketError() {
    return "Winsock error " + std::to_string(WSAGetLastError());
}
struct TWinsock {
    TWinsock() {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
    }
    ~TWinsock() { WSACleanup(); }
};
#else
using TSocket = int;
const TSocket kNoSocket = -1;
void CloseSocket(TSocket s) {
    close(s);
}
std::string SocketError() {
    return std::strerror(errno);
}
#endif

// 0 stands for "no relay": an unset variable gives it, and so does text that is no number, since
// atoi then returns 0.
int ControlPort() {
    const char* port = std::getenv("TESTENV_RELAY_CONTROL");
    return port ? std::atoi(port) : 0;
}
} // namespace

bool TestRelayRuns() {
    return ControlPort() > 0 && std::getenv("ODBCINI");
}

void UseRelayLogin(THdbc& hdbc) {
    hdbc.DataSource = "msVantrelRelay";
    hdbc.UserName = "sa";
    hdbc.Password.clear();
}

TTestRelay::TTestRelay() {
#ifdef _WIN32
    static TWinsock winsock;
#endif
    const int port = ControlPort();
    if (port <= 0)
        throw std::runtime_error("TESTENV_RELAY_CONTROL is not set: no test relay runs here");
    TSocket s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == kNoSocket)
        throw std::runtime_error("the test relay: socket: " + SocketError());
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(static_cast<unsigned short>(port));
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(s, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) {
        // Read before CloseSocket, which may overwrite the error code.
        const std::string error = SocketError();
        CloseSocket(s);
        throw std::runtime_error("the test relay's control port " + std::to_string(port) +
                                 " does not answer: " + error);
    }
    // The relay answers at once; a relay that has gone must not hang the suite.
#ifdef _WIN32
    DWORD limit = 10000;
    // Winsock takes the limit as a DWORD of milliseconds, the other systems as a timeval; both are
    // ten seconds here.
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&limit), sizeof limit);
#else
    timeval limit{10, 0};
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
#endif
    int on = 1;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
    socket_ = static_cast<long long>(s);
    Reset();
}

TTestRelay::~TTestRelay() {
    // What a test armed and did not use must not hit the next one.
    try {
        Reset();
    } catch (...) {
    }
    CloseSocket(static_cast<TSocket>(socket_));
}

std::string TTestRelay::Command(const std::string& line) {
    const TSocket s = static_cast<TSocket>(socket_);
    const std::string text = line + "\n";
    size_t sent = 0;
    // send may take only a part of the line, so the loop goes on from what has been sent.
    while (sent < text.size()) {
        const auto n = ::send(s, text.data() + sent, int(text.size() - sent), 0);
        if (n <= 0)
            throw std::runtime_error("the test relay: sending \"" + line + "\": " + SocketError());
        sent += size_t(n);
    }
    std::string answer;
    char c = 0;
    // Read byte by byte, so nothing behind the newline is taken from the next answer. A closed
    // link (0) and an error or time-out (negative) both throw.
    for (;;) {
        const auto n = ::recv(s, &c, 1, 0);
        if (n <= 0)
            throw std::runtime_error("the test relay did not answer \"" + line + "\"");
        if (c == '\n')
            break;
        answer += c;
    }
    if (answer != "ok" && answer.compare(0, 3, "ok ") != 0)
        throw std::runtime_error("the test relay refused \"" + line + "\": " + answer);
    return answer;
}

void TTestRelay::Reset() {
    Command("reset");
}

long TTestRelay::Count() {
    // The + 3 skips "ok ", so "ok 12" gives 12.
    return std::atol(Command("count").c_str() + 3);
}

void TTestRelay::Cut(int n) {
    Command("cut " + std::to_string(n));
}

void TTestRelay::CutAfter(int n) {
    Command("cut-after " + std::to_string(n));
}

void TTestRelay::Hold(int n) {
    Command("hold " + std::to_string(n));
}

bool TTestRelay::Held() {
    return Command("held") != "ok 0";
}

bool TTestRelay::WaitHeld(int ms) {
    // The first question comes before the deadline is looked at, so even ms = 0 asks once. The
    // steady clock keeps the wait independent of changes to the system time.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!Held()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

void TTestRelay::Release() {
    Command("release");
}

int TTestRelay::Connections() {
    return std::atoi(Command("connections").c_str() + 3);
}

#pragma once
// The test relay (testenv/relay.cpp): a TCP relay between FreeTDS
// and the server that the tests steer through its control port, for the faults of a
// network: a link that dies before a statement reaches the server, one that dies
// after the server did it and before the client learns, an answer held until the
// client cancels. testenv/run starts it and names its ports in
// TESTENV_RELAY_PORT and TESTENV_RELAY_CONTROL; the data source msVantrelRelay is
// msVantrel through it. Only connections made through msVantrelRelay pass it, so a
// test's own TTestDb is never cut.
//
// Requests are what the client sends as a SQL batch, an RPC or a transaction
// manager request (FreeTDS's commit and rollback), counted over every connection
// through the relay; "the n-th request" counts from the call on, 1 being the next.
//
// Plain sockets (Winsock on Windows: the suites built for Windows run under Wine,
// whose sockets are the machine's), no Qt Network.

#include <string>

#include "Hdbc.h"

class TTestRelay {
public:
    // Connects to the control port and resets the relay; throws when there is none.
    TTestRelay();
    ~TTestRelay();
    TTestRelay(const TTestRelay&) = delete;
    TTestRelay& operator=(const TTestRelay&) = delete;

    // The count back to 0, armed faults disarmed, a held answer let go.
    void Reset();
    // Requests seen since the last reset.
    long Count();
    // The n-th request never reaches the server: its link is closed on both sides.
    void Cut(int n);
    // The n-th request reaches the server, and its link is closed once the server's
    // whole answer has come, none of it passed on to the client.
    void CutAfter(int n);
    // The n-th request's answer is held until the client sends an attention (the
    // driver's SQLCancel), or until Release.
    void Hold(int n);
    // Whether a whole answer is being held now.
    bool Held();
    // Waits until a whole answer is held; false after ms milliseconds without.
    bool WaitHeld(int ms);
    void Release();
    // Connections open through the relay.
    int Connections();
    // One command line, answered by one line ("ok ..."); throws on any other answer.
    std::string Command(const std::string& line);

private:
    long long socket_;
};

// True inside testenv/run on its own server, where the relay runs.
bool TestRelayRuns();

// The login through the relay: msVantrelRelay, sa, no password.
void UseRelayLogin(THdbc& hdbc);

#define REQUIRE_TEST_RELAY()                                                                       \
    do {                                                                                           \
        if (!TestRelayRuns())                                                                      \
            QSKIP("needs the test relay in front of testenv/run's own server (not there on "      \
                  "POPRAVI_TEST_DSN's)");                                                          \
    } while (0)

#pragma once
// One accepted connection of the service, read and written against deadlines of its own: the
// request line and headers (and a TLS handshake before them) must arrive whole by a deadline
// counted from accept, however slowly their bytes trickle in; after the headers each read and
// each write waits at most the I/O timeout.

#include <httplib.h>

#include <chrono>
#include <memory>
#include <string>

namespace trelvik {

using TConnectionClock = std::chrono::steady_clock;

struct TConnectionTimes {
  TConnectionClock::time_point HeadersDeadline;
  std::chrono::milliseconds Io{30000};
};

class TConnectionStream : public httplib::Stream {
 public:
  // The headers are in: from now on only the I/O timeout applies.
  virtual void HeadersRead() = 0;
};

// The client's address of an accepted socket ("127.0.0.1", "::1"); empty when unknown.
std::string PeerAddress(int Fd);

// A stream over the accepted socket Fd, which it makes non-blocking and closes when it ends.
std::unique_ptr<TConnectionStream> OpenPlainConnection(int Fd, const TConnectionTimes& Times);
// The same after a TLS handshake that must end by the headers' deadline; null (Fd closed) when
// it does not.
std::unique_ptr<TConnectionStream> OpenTlsConnection(SSL_CTX* Context, int Fd,
                                                     const TConnectionTimes& Times);

// A connection turned away at accept: sends Answer (if any) without waiting, ends the sending
// side, reads what the client sent for at most Linger (so closing does not reset the answer
// away) and closes Fd.
void RefuseConnection(int Fd, const std::string& Answer, std::chrono::milliseconds Linger);

}  // namespace trelvik

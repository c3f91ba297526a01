/*
 * Carries one accepted socket through non-blocking calls: each operation tries the system or
 * OpenSSL call first and, when that would block, waits in poll against a steady-clock deadline and
 * tries again. Plain and TLS streams share a base that owns the descriptor and computes the
 * deadlines, and the TLS one hands OpenSSL's wish to read or write to the same wait. Reads stay
 * bound by the headers' deadline until the HTTP side calls HeadersRead. Refused connections take a
 * separate path that builds no stream.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "server/Connection.h"

namespace trelvik {
namespace {

using std::chrono::duration_cast;
using std::chrono::milliseconds;

// Waits until Fd is ready for Events or Deadline passes.
bool WaitFor(int Fd, short Events, TConnectionClock::time_point Deadline) {
  // Each round measures the time left anew, so neither a signal nor a poll that ends early extends
  // the deadline. With 90000 ms left, the first poll lasts at most 60000 ms and the next gets the
  // remaining 30000.
  for (;;) {
    const auto Left = duration_cast<milliseconds>(Deadline - TConnectionClock::now()).count();
    // The cast drops fractions of a millisecond, so less than 1 ms left already counts as passed.
    // This also keeps a negative timeout, which poll takes as endless, from reaching it.
    if (Left <= 0) return false;
    pollfd P{Fd, Events, 0};
    const int Rc = ::poll(&P, 1, static_cast<int>(std::min<long long>(Left, 60000)));
    if (Rc > 0) return true;
    if (Rc < 0 && errno != EINTR) return false;
  }
}

void Address(const sockaddr_storage& A, std::string& Ip, int& Port) {
  char Text[INET6_ADDRSTRLEN] = "";
  if (A.ss_family == AF_INET) {
    const auto& V4 = reinterpret_cast<const sockaddr_in&>(A);
    ::inet_ntop(AF_INET, &V4.sin_addr, Text, sizeof Text);
    Port = ntohs(V4.sin_port);
  } else if (A.ss_family == AF_INET6) {
    const auto& V6 = reinterpret_cast<const sockaddr_in6&>(A);
    ::inet_ntop(AF_INET6, &V6.sin6_addr, Text, sizeof Text);
    Port = ntohs(V6.sin6_port);
  }
  // For a family other than IPv4 and IPv6 the address becomes empty and Port keeps the caller's
  // value.
  Ip = Text;
}

void Close(int Fd) {
  ::shutdown(Fd, SHUT_RDWR);
  ::close(Fd);
}

class TSocketBase : public TConnectionStream {
 public:
  // Takes ownership of Fd. Non-blocking mode is what makes the deadlines hold: a blocking recv or
  // SSL_read would sleep in the kernel without ever reaching WaitFor.
  TSocketBase(int Fd, const TConnectionTimes& Times) : FFd(Fd), FTimes(Times) {
    ::fcntl(Fd, F_SETFL, ::fcntl(Fd, F_GETFL) | O_NONBLOCK);
  }
  // Runs after the derived destructor, so the TLS stream can still send its close notice on an
  // open descriptor.
  ~TSocketBase() override { Close(FFd); }
  void HeadersRead() override { FHeadersRead = true; }
  bool is_writable() const override { return WaitFor(FFd, POLLOUT, WriteDeadline()); }
  void get_remote_ip_and_port(std::string& Ip, int& Port) const override {
    sockaddr_storage A{};
    socklen_t Length = sizeof A;
    if (::getpeername(FFd, reinterpret_cast<sockaddr*>(&A), &Length) == 0) Address(A, Ip, Port);
  }
  void get_local_ip_and_port(std::string& Ip, int& Port) const override {
    sockaddr_storage A{};
    socklen_t Length = sizeof A;
    if (::getsockname(FFd, reinterpret_cast<sockaddr*>(&A), &Length) == 0) Address(A, Ip, Port);
  }
  socket_t socket() const override { return FFd; }

 protected:
  TConnectionClock::time_point ReadDeadline() const {
    const TConnectionClock::time_point Io = TConnectionClock::now() + FTimes.Io;
    // Before HeadersRead the earlier limit wins: with an I/O timeout of 30 s and 10 s left for the
    // headers, a read waits 10 s at most.
    return FHeadersRead ? Io : std::min(Io, FTimes.HeadersDeadline);
  }
  TConnectionClock::time_point WriteDeadline() const { return TConnectionClock::now() + FTimes.Io; }

  int FFd;
  TConnectionTimes FTimes;
  bool FHeadersRead = false;
};

class TPlainStream : public TSocketBase {
 public:
  using TSocketBase::TSocketBase;
  bool is_readable() const override {
    // Bytes left in the buffer have already been taken from the socket, so poll would not report
    // them; they must be checked first.
    return FStart < FEnd || WaitFor(FFd, POLLIN, ReadDeadline());
  }
  ssize_t read(char* Ptr, size_t Size) override {
    // The socket is read only once the buffer is used up, so a call may return fewer bytes than
    // asked. The buffer spares a system call for each byte when the caller reads lines in small
    // pieces.
    if (FStart == FEnd) {
      for (;;) {
        const ssize_t N = ::recv(FFd, FBuffer, sizeof FBuffer, 0);
        if (N >= 0) {
          FStart = 0;
          FEnd = static_cast<size_t>(N);
          // The client ended its sending side. Start and end are both 0 here, so the buffer stays
          // empty and a later call asks the socket again.
          if (N == 0) return 0;
          break;
        }
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
        if (!WaitFor(FFd, POLLIN, ReadDeadline())) return -1;
      }
    }
    const size_t N = std::min(Size, FEnd - FStart);
    std::memcpy(Ptr, FBuffer + FStart, N);
    FStart += N;
    return static_cast<ssize_t>(N);
  }
  ssize_t write(const char* Ptr, size_t Size) override {
    for (;;) {
      // MSG_NOSIGNAL turns a write to a closed connection into an error; otherwise SIGPIPE would
      // by default end the whole process. A short count is returned as it is, leaving the rest to
      // the caller.
      const ssize_t N = ::send(FFd, Ptr, Size, MSG_NOSIGNAL);
      if (N >= 0) return N;
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
      if (!WaitFor(FFd, POLLOUT, WriteDeadline())) return -1;
    }
  }

 private:
  char FBuffer[4096];
  size_t FStart = 0, FEnd = 0;
};

class TTlsStream : public TSocketBase {
 public:
  TTlsStream(SSL* Ssl, int Fd, const TConnectionTimes& Times) : TSocketBase(Fd, Times), FSsl(Ssl) {}
  ~TTlsStream() override {
    // SSL_get_error also looks at the thread's error queue, so an entry left by another connection
    // could be mistaken for this one's failure. That is why the queue is emptied before each
    // OpenSSL operation here.
    ERR_clear_error();
    SSL_shutdown(FSsl);  // one try: the close notice, never a wait for the client's
    SSL_free(FSsl);
  }
  // The handshake, by the headers' deadline.
  bool Accept() {
    for (;;) {
      ERR_clear_error();
      const int Rc = SSL_accept(FSsl);
      if (Rc == 1) return true;
      if (!Wait(SSL_get_error(FSsl, Rc), FTimes.HeadersDeadline)) return false;
    }
  }
  bool is_readable() const override {
    // OpenSSL may hold decrypted bytes of a record it has already taken off the socket, which poll
    // cannot see.
    return SSL_pending(FSsl) > 0 || WaitFor(FFd, POLLIN, ReadDeadline());
  }
  ssize_t read(char* Ptr, size_t Size) override {
    // OpenSSL takes an int length, so a larger request is cut to 1 MiB before the cast and the
    // caller sees a short count.
    const int Length = static_cast<int>(std::min<size_t>(Size, 1 << 20));
    for (;;) {
      ERR_clear_error();
      const int N = SSL_read(FSsl, Ptr, Length);
      if (N > 0) return N;
      const int Error = SSL_get_error(FSsl, N);
      if (Error == SSL_ERROR_ZERO_RETURN) return 0;
      if (!Wait(Error, ReadDeadline())) return -1;
    }
  }
  ssize_t write(const char* Ptr, size_t Size) override {
    const int Length = static_cast<int>(std::min<size_t>(Size, 1 << 20));
    for (;;) {
      ERR_clear_error();
      const int N = SSL_write(FSsl, Ptr, Length);
      if (N > 0) return N;
      if (!Wait(SSL_get_error(FSsl, N), WriteDeadline())) return -1;
    }
  }

 private:
  // The direction comes from OpenSSL, not from the operation: a read may need the socket writable,
  // and a write may need it readable. Any other error ends the operation.
  bool Wait(int Error, TConnectionClock::time_point Deadline) const {
    if (Error == SSL_ERROR_WANT_READ) return WaitFor(FFd, POLLIN, Deadline);
    if (Error == SSL_ERROR_WANT_WRITE) return WaitFor(FFd, POLLOUT, Deadline);
    return false;
  }

  SSL* FSsl;
};

}  // namespace

std::string PeerAddress(int Fd) {
  sockaddr_storage A{};
  socklen_t Length = sizeof A;
  std::string Ip;
  int Port = 0;
  if (::getpeername(Fd, reinterpret_cast<sockaddr*>(&A), &Length) == 0) Address(A, Ip, Port);
  return Ip;
}

std::unique_ptr<TConnectionStream> OpenPlainConnection(int Fd, const TConnectionTimes& Times) {
  return std::make_unique<TPlainStream>(Fd, Times);
}

std::unique_ptr<TConnectionStream> OpenTlsConnection(SSL_CTX* Context, int Fd,
                                                     const TConnectionTimes& Times) {
  SSL* Ssl = SSL_new(Context);
  if (!Ssl) {
    Close(Fd);
    return nullptr;
  }
  SSL_set_fd(Ssl, Fd);
  auto Stream = std::make_unique<TTlsStream>(Ssl, Fd, Times);
  // On failure the stream's destructor frees the SSL object and closes Fd, so nothing is released
  // here by hand.
  if (!Stream->Accept()) return nullptr;
  return Stream;
}

void RefuseConnection(int Fd, const std::string& Answer, milliseconds Linger) {
  const TConnectionClock::time_point Deadline = TConnectionClock::now() + Linger;
  ::fcntl(Fd, F_SETFL, ::fcntl(Fd, F_GETFL) | O_NONBLOCK);
  if (!Answer.empty()) ::send(Fd, Answer.data(), Answer.size(), MSG_NOSIGNAL);
  ::shutdown(Fd, SHUT_WR);
  char Buffer[4096];
  // The deadline is looked at only when no data is waiting, so a client that keeps sending is
  // stopped by the 1 MiB cap instead: 256 full buffers of 4096 bytes.
  for (size_t Read = 0; Read < (1u << 20);) {
    const ssize_t N = ::recv(Fd, Buffer, sizeof Buffer, 0);
    if (N == 0) break;
    if (N > 0) {
      Read += static_cast<size_t>(N);
      continue;
    }
    if (errno == EINTR) continue;
    if ((errno != EAGAIN && errno != EWOULDBLOCK) || !WaitFor(Fd, POLLIN, Deadline)) break;
  }
  ::close(Fd);
}

}  // namespace trelvik

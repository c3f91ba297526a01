/*
 * Implements the socket calls with POSIX functions. BindFailure tries the bind on a socket of its
 * own, giving it the same options through SetListenSocketOptions so that the answer fits the real
 * listening socket.
 */
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "server/ListenSocket.h"

namespace trelvik {

void SetListenSocketOptions(int Fd) {
  int Yes = 1;
  ::setsockopt(Fd, SOL_SOCKET, SO_REUSEADDR, &Yes, sizeof Yes);
}

void RaiseListenBacklog(int Fd) {
  ::listen(Fd, 512);
}

std::string BindFailure(const std::string& Host, int Port) {
  addrinfo Hints{};
  Hints.ai_family = AF_UNSPEC;
  Hints.ai_socktype = SOCK_STREAM;
  Hints.ai_flags = AI_PASSIVE;
  addrinfo* Found = nullptr;
  const std::string Service = std::to_string(Port);
  // getaddrinfo reports through its own codes, so the text comes from gai_strerror and not from
  // errno.
  if (const int Rc = ::getaddrinfo(Host.c_str(), Service.c_str(), &Hints, &Found); Rc != 0)
    return ::gai_strerror(Rc);
  std::string Why;
  for (addrinfo* A = Found; A; A = A->ai_next) {
    const int Fd = ::socket(A->ai_family, A->ai_socktype | SOCK_CLOEXEC, A->ai_protocol);
    if (Fd < 0) {
      Why = std::strerror(errno);
      continue;
    }
    SetListenSocketOptions(Fd);
    const bool Bound = ::bind(Fd, A->ai_addr, A->ai_addrlen) == 0;
    // errno is read before close, which may change it.
    if (!Bound) Why = std::strerror(errno);
    ::close(Fd);
    // One address that binds is enough; reasons left by earlier addresses are dropped.
    if (Bound) {
      Why.clear();
      break;
    }
  }
  ::freeaddrinfo(Found);
  return Why;
}

}  // namespace trelvik

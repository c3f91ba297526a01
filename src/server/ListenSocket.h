#pragma once
// The socket calls of the service's listening socket: its options, its backlog, and why a bind
// failed.

#include <string>

namespace trelvik {

// The options of the listening socket Fd before it is bound: SO_REUSEADDR, so a restarted
// server binds at once, but never SO_REUSEPORT, which would let a second server bind the same
// port and share its connections.
void SetListenSocketOptions(int Fd);

// Queue up to 512 connections not yet accepted on the listening socket Fd (listen(2) again on
// a listening socket only changes its backlog). Nothing happens on failure: the old backlog
// stays.
void RaiseListenBacklog(int Fd);

// Why Host:Port cannot be bound now ("Address already in use"), found by binding a socket of
// the same options there; empty when that bind succeeds.
std::string BindFailure(const std::string& Host, int Port);

}  // namespace trelvik

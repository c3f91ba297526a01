#pragma once
// A guard around kernel calls: a hardware fault (SIGSEGV, SIGBUS, SIGFPE, SIGILL) raised
// inside the guarded code becomes an EExternal of the calling thread, so a broken kernel is
// "Failed" and the program goes on. C++ exceptions pass through unchanged.

#include <utility>

namespace trelvik {

// Runs Body(Context) under the guard. Guards nest; each thread has its own.
void RunGuarded(void (*Body)(void*), void* Context);

template <class F>
void Guarded(F&& Body) {
  using Fn = std::remove_reference_t<F>;
  RunGuarded([](void* c) { (*static_cast<Fn*>(c))(); },
             const_cast<void*>(static_cast<const void*>(&Body)));
}

}  // namespace trelvik

/*
 * Returns a callback that redraws a 40-character bar in place on stderr, or an empty one when
 * stderr is no terminal; What is kept as a pointer, so its text must outlive the callback.
 */
#include "ProgressBar.h"

#include <unistd.h>

#include <cstdio>
#include <string>

namespace trelvik {

TProgressStep ProgressBar(const char* What) {
  if (!::isatty(STDERR_FILENO)) return {};
  return [What](size_t Done, size_t Total) {
    constexpr size_t Width = 40;
    const size_t Filled = Total ? Done * Width / Total : Width;
    std::string Bar(Filled, '#');
    Bar.append(Width - Filled, '.');
    std::fprintf(stderr, "\r%s [%s] %zu/%zu", What, Bar.c_str(), Done, Total);
    if (Done >= Total) std::fprintf(stderr, "\r\033[K");
    std::fflush(stderr);
  };
}

}  // namespace trelvik

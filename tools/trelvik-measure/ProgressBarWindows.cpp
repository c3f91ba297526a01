#include <io.h>

#include <cstdio>
#include <string>

#include "ProgressBar.h"

namespace trelvik {

TProgressStep ProgressBar(const char* What) {
  if (!_isatty(_fileno(stderr))) return {};
  return [What](size_t Done, size_t Total) {
    constexpr size_t Width = 40;
    const size_t Filled = Total ? Done * Width / Total : Width;
    std::string Bar(Filled, '#');
    Bar.append(Width - Filled, '.');
    const std::string Line =
        std::string(What) + " [" + Bar + "] " + std::to_string(Done) + "/" + std::to_string(Total);
    std::fprintf(stderr, "\r%s", Line.c_str());
    // The console takes no escape sequence to clear a line unless told to: spaces do it.
    if (Done >= Total) std::fprintf(stderr, "\r%s\r", std::string(Line.size(), ' ').c_str());
    std::fflush(stderr);
  };
}

}  // namespace trelvik

/*
 * Supplies the performance counter, its frequency and the local date and time as text; the counter
 * calls turn the base layer's zero result into true.
 */
#include "app/LinuxOSServices.h"

#include <locale.h>

#include <ctime>

#include "base/Clock.h"

namespace trelvik {

bool TLinuxOSServices::QueryPerformanceCounter(int64_t& Count) {
  return QueryMonotonicCounter(Count) == 0;
}

bool TLinuxOSServices::QueryPerformanceFrequency(int64_t& Frequency) {
  return QueryMonotonicFrequency(Frequency) == 0;
}

TDateTimeText TLinuxOSServices::Now() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // The empty name takes the time format from the user's environment without changing the
  // process's locale. If that fails, the else branch formats with the locale already in force.
  locale_t user = newlocale(LC_TIME_MASK, "", static_cast<locale_t>(nullptr));
  char date[128] = {}, time[128] = {};
  if (user) {
    strftime_l(date, sizeof date, "%x", &local, user);
    strftime_l(time, sizeof time, "%X", &local, user);
    freelocale(user);
  } else {
    std::strftime(date, sizeof date, "%x", &local);
    std::strftime(time, sizeof time, "%X", &local);
  }
  return {date, time};
}

}  // namespace trelvik

/*
 * Answers the counter, clock and command-line requests through Win32. Text leaves here as UTF-8,
 * and a failed system call shows as false, an empty text or an empty list.
 */
#include "app/WindowsOSServices.h"

#include <windows.h>

#include <shellapi.h>

#include "base/Win32Text.h"

namespace trelvik {

bool TWindowsOSServices::QueryPerformanceCounter(int64_t& Count) {
  LARGE_INTEGER Value;
  if (!::QueryPerformanceCounter(&Value)) return false;
  Count = Value.QuadPart;
  return true;
}

bool TWindowsOSServices::QueryPerformanceFrequency(int64_t& Frequency) {
  LARGE_INTEGER Value;
  // Zero counts as a failure too, so a caller that gets true can divide by the frequency.
  if (!::QueryPerformanceFrequency(&Value) || Value.QuadPart <= 0) return false;
  Frequency = Value.QuadPart;
  return true;
}

TDateTimeText TWindowsOSServices::Now() {
  SYSTEMTIME Local;
  // Both texts come from this one reading, so they cannot straddle midnight.
  GetLocalTime(&Local);
  wchar_t Date[128] = {}, Time[128] = {};
  if (GetDateFormatW(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &Local, nullptr, Date, 128) == 0)
    Date[0] = L'\0';
  if (GetTimeFormatW(LOCALE_USER_DEFAULT, 0, &Local, nullptr, Time, 128) == 0) Time[0] = L'\0';
  return {NarrowToUtf8(Date), NarrowToUtf8(Time)};
}

std::vector<std::string> WindowsCommandLineArguments() {
  std::vector<std::string> Arguments;
  int Count = 0;
  wchar_t** Words = CommandLineToArgvW(GetCommandLineW(), &Count);
  if (Words == nullptr) return Arguments;
  // Word 0 is the program name.
  for (int i = 1; i < Count; ++i) Arguments.push_back(NarrowToUtf8(Words[i]));
  LocalFree(Words);
  return Arguments;
}

}  // namespace trelvik

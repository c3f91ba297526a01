#pragma once
// The About box in the Win32 API, laid out from the shared table (shell/AboutBoxPlaces.h).
// Handles are void* here: only the Win32 files include the system's headers.

namespace trelvik {

constexpr const wchar_t* ABOUTBOXCLASS = L"TAboutForm";

// The control ID of a control of the About box's table; 0 for a name it does not hold.
int AboutBoxControlId(const char* Name);

// Creates the box over Owner (nullptr for none), centred on the screen, not yet shown.
void* CreateAboutBoxWin32(void* Owner);

// Shows Box modally: Owner takes no input until OK, Enter, Esc or the close button ends it;
// the box is destroyed then.
void RunAboutBoxWin32(void* Box, void* Owner);

}  // namespace trelvik

#pragma once
// The program: module start-up, the application, the main window and About box, the loop.

namespace trelvik {

int RunProgram(int argc, char** argv);

}  // namespace trelvik

#pragma once
// Running the project's command-line programs (vssdb.exe, cmd.exe) from tests.
#include <windows.h>
#include <string>

namespace testsupport {

// Runs `commandLine` with `input` as its standard input and gives its exit
// status, or -1 when it cannot start or does not end within `timeoutMs`
// (it is then terminated).
int RunProgram(std::wstring commandLine, const std::string& input = std::string(), DWORD timeoutMs = 60000);

} // namespace testsupport

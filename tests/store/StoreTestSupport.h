#pragma once
// Helpers shared by the store's tests and their helper process.
#include "server/store/Store.h"
#include "tests/support/TempFolder.h"

#include <windows.h>

#include <string>
#include <vector>

namespace storetest {

using testsupport::RemoveTree;
using testsupport::TempFolder;

std::string ReadText(const std::wstring& path);      // "" when missing
void WriteText(const std::wstring& path, const std::string& text);
bool IsReadOnly(const std::wstring& path);

// The folder of the running program (where the helper programs lie).
std::wstring ProgramFolder();
// A folder for test files inside the build tree. Under Wine it lies on the
// host's own file system, where \\?\unix\ paths are taken as written,
// so two names that differ only in case can be made there.
std::wstring BuildTestFolder();

// Starts a program with the command line; gives the process handle (or null).
HANDLE Start(const std::wstring& commandLine);
// Runs a program to its end (at most `timeoutMs`); gives its exit code, or -1.
// `input`, when given, is the program's standard input.
int RunToEnd(const std::wstring& commandLine, DWORD timeoutMs, std::string* output = nullptr, const std::string* input = nullptr);

std::string Narrow(const std::wstring& s);
std::wstring Widen(const std::string& s);

// A database in `folder` with cheap password hashing, for tests.
std::shared_ptr<store::Database> CreateTestDatabase(const std::wstring& folder);

} // namespace storetest

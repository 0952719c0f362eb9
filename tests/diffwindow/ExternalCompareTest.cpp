// The external compare program: how its command line is made from the
// user's pattern, and a real program started on two files.
#include <windows.h>
#include <string>
#include <gtest/gtest.h>
#include "diffwindow/ExternalCompare.h"
#include "tests/support/LocalFiles.h"

namespace {

// Checks the command line built from a pattern against a table of expected lines, then runs a real
// cmd.exe copy through such a pattern and judges it by the file it leaves on disk. The table test
// compares strings only. The second test writes its own two files, polls for the result because
// the started program works on its own time, and removes its folder at the end.
struct LineCase {
    const wchar_t* pattern;
    const wchar_t* line;
};

// A pattern with neither %1 nor %2 gets both paths added at its end. %% gives one percent sign, so
// %%1 ends as the text %1, while %3 and a lone last % stay as typed.
const LineCase kLines[] = {
    {L"merge.exe %1 %2", L"merge.exe \"C:\\a b\\l.txt\" \"C:\\r.txt\""},
    {L"\"C:\\Program Files\\Tool\\tool.exe\" \"%1\" \"%2\"",
     L"\"C:\\Program Files\\Tool\\tool.exe\" \"C:\\a b\\l.txt\" \"C:\\r.txt\""},
    {L"tool /right:%2 /left:%1", L"tool /right:\"C:\\r.txt\" /left:\"C:\\a b\\l.txt\""},
    {L"tool", L"tool \"C:\\a b\\l.txt\" \"C:\\r.txt\""},
    {L"tool 100%% %1 %2", L"tool 100% \"C:\\a b\\l.txt\" \"C:\\r.txt\""},
    {L"tool %%1 %2", L"tool %1 \"C:\\r.txt\""},
    {L"tool %3 %1 %2", L"tool %3 \"C:\\a b\\l.txt\" \"C:\\r.txt\""},
    {L"tool %1 %1 %", L"tool \"C:\\a b\\l.txt\" \"C:\\a b\\l.txt\" %"},
};

TEST(ExternalCompareTest, ThePathsArePutInQuoted) {
    for (const LineCase& c : kLines)
        EXPECT_EQ(diffwindow::ExternalCommandLine(c.pattern, L"C:\\a b\\l.txt", L"C:\\r.txt"), c.line) << c.pattern;
}

TEST(ExternalCompareTest, TheProgramRunsOnTheTwoFiles) {
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    // The spaces make unquoted paths fail, and the process id keeps two runs apart.
    const std::wstring folder = std::wstring(temp) + L"korvane external " + std::to_wstring(GetCurrentProcessId());
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
    const std::wstring left = folder + L"\\left side.txt", right = folder + L"\\right side.txt";
    ASSERT_TRUE(testing_support::WriteFileBytes(left, "from the left\r\n"));
    ASSERT_TRUE(testing_support::WriteFileBytes(right, "right\r\n"));
    // A program that shows its two files' paths arrived whole: it copies the first onto the second.
    ASSERT_EQ(diffwindow::RunExternalCompare(L"cmd.exe /c copy /y %1 %2", left, right), S_OK);
    // The signed difference keeps the 20 second limit right even when the tick count wraps to
    // zero.
    const DWORD end = GetTickCount() + 20000;
    while (testing_support::ReadFileBytes(right) != "from the left\r\n" && static_cast<LONG>(GetTickCount() - end) < 0)
        Sleep(50);
    EXPECT_EQ(testing_support::ReadFileBytes(right), "from the left\r\n");
    EXPECT_EQ(diffwindow::RunExternalCompare(L"no-such-program-here.exe", left, right),
              HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    DeleteFileW(left.c_str());
    DeleteFileW(right.c_str());
    RemoveDirectoryW(folder.c_str());
}

} // namespace

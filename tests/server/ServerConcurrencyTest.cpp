// Several processes check the same files out and in at once through the COM
// server: no version and no check-out may be lost, and a check-out excludes
// every other user until its check-in.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>

#include "ServerTestSupport.h"

using namespace servertest;

namespace {

constexpr int kFiles = 3;
// Passed to a worker on its command line, and the count of report lines the test expects back from
// it: 2 workers make 2 * 8 = 16 lines, 6 make 48.
constexpr int kRounds = 8;

// The parameter is the number of worker processes that run at once.
class ServerConcurrency : public testing::TestWithParam<int> {};

// Drops empty lines, so a file that ends in a line break, or has no content, adds no false entry
// to the counts below.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) lines.push_back(line);
    return lines;
}

} // namespace

TEST_P(ServerConcurrency, WorkersLoseNoVersionAndNoCheckout) {
    const int workers = GetParam();
    TempFolder folder(L"server");
    std::wstring ini;
    std::vector<std::wstring> specs;
    {
        store::CreateOptions options;
        options.passwordIterations = 10000;
        std::shared_ptr<store::Database> db = store::Database::Create(folder / L"db", options);
        ini = db->IniPath();
        store::Session admin = db->Trusted(L"Admin");
        store::ItemInfo shared = admin.NewSubproject(store::kRootId, L"Shared", nullptr);
        for (int i = 0; i < kFiles; ++i) {
            const std::wstring name = folder / (L"f" + std::to_wstring(i) + L".txt");
            // The files start empty, so version 1 holds no lines and what is found at the end can
            // only come from check-ins.
            WriteFileText(name, "");
            specs.push_back(admin.Add(shared.id, name.c_str(), nullptr, 0).spec);
        }
        // The names and passwords must match those built into the command lines below: worker 0
        // logs in as W0 with pw0.
        for (int w = 0; w < workers; ++w) db->AddUser(L"W" + std::to_wstring(w), L"pw" + std::to_wstring(w));
    }

    const std::wstring worker = ProgramFolder() + L"\\vss_checkout_worker.exe";
    std::vector<PROCESS_INFORMATION> processes;
    for (int w = 0; w < workers; ++w) {
        const std::wstring id = std::to_wstring(w);
        const std::wstring work = folder / (L"work" + id);
        CreateDirectoryW(work.c_str(), nullptr);
        // Paths and specs are quoted because they may hold spaces. The order is database, user,
        // password, working folder, report file, rounds, then the specs.
        std::wstring command = L"\"" + worker + L"\" \"" + ini + L"\" W" + id + L" pw" + id + L" \"" + work + L"\" \"" +
                               (folder / (L"report" + id + L".txt")) + L"\" " + std::to_wstring(kRounds);
        for (const std::wstring& spec : specs) command += L" \"" + spec + L"\"";
        STARTUPINFOW startup = {};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION process = {};
        // CreateProcessW may write into the command line, so it gets the string's own buffer and
        // not a constant.
        ASSERT_TRUE(CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                                   &startup, &process))
            << "cannot start " << testing::PrintToString(worker);
        // Only the process handle is needed later, for the wait and the exit code.
        CloseHandle(process.hThread);
        processes.push_back(process);
    }

    std::vector<HANDLE> handles;
    for (const PROCESS_INFORMATION& p : processes) handles.push_back(p.hProcess);
    // TRUE waits until the last worker has ended; the 90 seconds are one limit for the whole
    // group, not for one process.
    DWORD waited = WaitForMultipleObjects(static_cast<DWORD>(handles.size()), handles.data(), TRUE, 90000);
    bool timedOut = waited == WAIT_TIMEOUT;
    for (size_t w = 0; w < processes.size(); ++w) {
        if (timedOut) {
            // A worker that has already ended keeps its own exit code, so after a timeout the code
            // 99 marks those that were still running.
            TerminateProcess(processes[w].hProcess, 99);
            WaitForSingleObject(processes[w].hProcess, 5000);
        }
        DWORD code = 0;
        GetExitCodeProcess(processes[w].hProcess, &code);
        EXPECT_EQ(0u, code) << "worker " << w;
        CloseHandle(processes[w].hProcess);
    }
    // Checked only after the loop, because ASSERT leaves the test at once and would skip ending
    // the workers and closing their handles.
    ASSERT_FALSE(timedOut) << "the workers did not finish in 90 s";

    // Every reported check-in is a version of its file, and its line is in the
    // file's content: a check-out that two workers held at once would have
    // lost one of the lines.
    std::map<int, std::vector<std::string>> expected;   // file -> "Wn round"
    int total = 0;
    for (int w = 0; w < workers; ++w) {
        for (const std::string& line : Lines(ReadFileText(folder / (L"report" + std::to_wstring(w) + L".txt")))) {
            std::istringstream in(line);
            int file = -1, round = -1;
            in >> file >> round;
            // A report line holds a file index and a round: "1 5" in report2.txt becomes the line
            // "W2 5" expected in file 1.
            expected[file].push_back("W" + std::to_string(w) + " " + std::to_string(round));
            ++total;
        }
    }
    // A report that was not written reads as the single line "<missing>", so it falls short of
    // kRounds and shows up here.
    EXPECT_EQ(workers * kRounds, total);

    tk::ComPtr<IVSSDatabase> database = OpenDatabase(ini, L"Admin", L"");
    ASSERT_TRUE(database);
    for (int i = 0; i < kFiles; ++i) {
        SCOPED_TRACE(i);
        tk::ComPtr<IVSSItem> item = Lookup(database.Get(), specs[i]);
        ASSERT_TRUE(item);
        // Adding the file made version 1 and a check-in adds one more, so 5 reported check-ins
        // give version 6.
        EXPECT_EQ(1 + static_cast<long>(expected[i].size()), LongOf(&IVSSItem::get_VersionNumber, item.Get()));
        EXPECT_EQ(0, LongOf(&IVSSItem::get_IsCheckedOut, item.Get()));
        BSTR path = SysAllocString((folder / (L"final" + std::to_wstring(i) + L".txt")).c_str());
        ASSERT_EQ(S_OK, item->Get(&path, 0));
        std::vector<std::string> content = Lines(ReadFileText(path));
        SysFreeString(path);
        // Equal counts together with the search below also rule out lines that no worker reported.
        EXPECT_EQ(expected[i].size(), content.size());
        for (const std::string& line : expected[i])
            EXPECT_NE(content.end(), std::find(content.begin(), content.end(), line)) << line;
        // Counts the history by enumerating it, which would show a gap that the version number
        // alone hides.
        EXPECT_EQ(expected[i].size() + 1, VersionNumbers(item.Get(), 0).size());
    }
}

INSTANTIATE_TEST_SUITE_P(Processes, ServerConcurrency, testing::Values(2, 6));

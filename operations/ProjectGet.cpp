#include "operations/ProjectGet.h"

#include <vector>
#include "operations/ItemCommands.h"
#include "operations/LongCommand.h"
#include "toolkit/Com.h"
#include "toolkit/Error.h"
#include "toolkit/VisibleText.h"
#include "vss/VssError.h"

namespace itemcommands {

namespace {

constexpr long kIntoSubprojects = VSSFLAG_RECURSYES;
// The end's box names at most this many failures.
constexpr size_t kFailuresNamed = 5;

class Failures {
public:
    void Add(const tk::String& text) {
        if (count_++ < kFailuresNamed) texts_ += (texts_.IsEmpty() ? L"" : L"\n") + text;
    }
    void Add(const VssOutcome& outcome) { Add(outcome.Described() ? outcome.Description() : tk::String(kFailedText)); }
    size_t Count() const noexcept { return count_; }
    tk::String Texts() const {
        if (count_ <= kFailuresNamed) return texts_;
        return texts_ + L"\n" + tk::String::Format(L"...and %u more.", static_cast<unsigned>(count_ - kFailuresNamed));
    }

private:
    size_t count_ = 0;
    tk::String texts_;
};

// Makes the folder and any missing above it; true when it is there.
bool MakeFolders(const tk::String& folder) {
    const DWORD attributes = GetFileAttributesW(folder.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    // Every prefix ending before a separator, from the top; those that exist refuse, which is fine.
    for (size_t at = folder.Find(L'\\', 1); at != tk::String::npos; at = folder.Find(L'\\', at + 1))
        CreateDirectoryW(folder.Left(at).c_str(), nullptr);
    CreateDirectoryW(folder.c_str(), nullptr);
    const DWORD made = GetFileAttributesW(folder.c_str());
    return made != INVALID_FILE_ATTRIBUTES && (made & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

ULONGLONG SizeOf(const wchar_t* path) {
    WIN32_FILE_ATTRIBUTE_DATA data = {};
    if (!GetFileAttributesExW(path, GetFileExInfoStandard, &data)) return 0;
    return (static_cast<ULONGLONG>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

} // namespace

bool GetProjectLatest(HWND owner, IVSSItem& project, const tk::String& folder, long flags) {
    const tk::String spec = SpecOf(project);
    const long fileFlags = flags & ~kIntoSubprojects;
    Failures failures;
    std::vector<ProjectFile> files;
    size_t retrieved = 0;
    bool stopped = false;
    bool closing = false;
    {
        LongCommand command(owner, L"Get Latest", tk::VisibleText(spec));
        std::vector<tk::String> problems;
        stopped = !ListProjectFiles(command, project, folder, true, nullptr, files, problems);
        for (const tk::String& problem : problems) failures.Add(problem);
        if (!stopped) command.SetTotal(files.size());
        tk::String made;   // the folder made last; a project's files come together
        for (const ProjectFile& file : files) {
            if (stopped || !command.Next(tk::VisibleText(file.spec))) {
                stopped = true;
                break;
            }
            tk::String path;
            if (file.folder.IsEmpty() || !ChildFolder(file.folder, file.name, path)) {
                failures.Add(L"No local name can be made for " + tk::VisibleText(file.spec) + L".");
                continue;
            }
            if (file.folder != made) {
                if (!MakeFolders(file.folder)) {
                    failures.Add(L"The folder " + tk::VisibleText(file.folder) + L" could not be made.");
                    continue;
                }
                made = file.folder;
            }
            // The server may replace the string it is given; `local` frees whatever it holds then.
            tk::BStr local;
            BSTR* text = local.Put();
            *text = SysAllocStringLen(path.c_str(), static_cast<UINT>(path.Length()));
            if (!*text) tk::Raise(E_OUTOFMEMORY);
            const VssOutcome outcome = VssCall([&] { return file.item->Get(text, fileFlags); });
            if (outcome.Described() || FAILED(outcome.Status())) {
                failures.Add(outcome);
                continue;
            }
            command.Done(SizeOf(local.IsNull() ? path.c_str() : local.Get()));
        }
        retrieved = command.DoneCount();
        closing = command.Closing();
    }   // the progress window is gone and the controls are back before any box

    if (closing) return false;   // the user asked to close: the window goes, nothing more is said
    const tk::String total = LongCommand::Count(files.size());
    if (stopped) {
        // Stopped while the files were listed, none was retrieved yet.
        tk::String text = files.empty() && !retrieved
                              ? tk::String(L"Get Latest stopped before any file was retrieved.")
                              : L"Get Latest stopped: " + LongCommand::Count(retrieved) + L" of " + total +
                                    L" files were retrieved.";
        if (failures.Count())
            text += L" " + LongCommand::Count(failures.Count()) + L" could not be retrieved:\n\n" + failures.Texts();
        ShowInformation(text.c_str());
        return false;
    }
    if (!failures.Count()) return true;
    const tk::String text = L"Get Latest: " + LongCommand::Count(retrieved) + L" of " + total +
                            L" files were retrieved; " + LongCommand::Count(failures.Count()) +
                            (failures.Count() == 1 ? L" problem:" : L" problems:") + L"\n\n" + failures.Texts();
    ShowInformation(text.c_str());
    return false;
}

} // namespace itemcommands

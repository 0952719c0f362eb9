/*
 * Adds local files to a project, one server call a file, and afterwards tells the user what was
 * not added. AddFiles turns each path into one BatchResult, in order, while its LongCommand pumps
 * messages between the calls; ReportAdds then reads the finished run. AddFiles has to return
 * first, because destroying its LongCommand is what enables the owner's controls again.
 */
#include "operations/FileAdd.h"

#include "operations/BatchReportDialog.h"
#include "operations/ItemCommands.h"
#include "operations/LongCommand.h"
#include "toolkit/Com.h"
#include "toolkit/VisibleText.h"
#include "toolkit/WaitCursor.h"
#include "vss/VssError.h"

namespace itemcommands {

namespace {

// Gives 0 when the attributes cannot be read, so such a file adds nothing to the bytes shown. The
// high half is widened before the shift: high 1 and low 0 give 4,294,967,296.
ULONGLONG SizeOf(const tk::String& path) {
    WIN32_FILE_ATTRIBUTE_DATA data = {};
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return 0;
    return (static_cast<ULONGLONG>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

// "a.txt" and "C:\in" of "C:\in\a.txt"; a path without a folder is all name.
batch::BatchResult Named(const tk::String& path) {
    batch::BatchResult result;
    const std::wstring text(path.c_str(), path.Length());
    const size_t cut = text.find_last_of(L"\\/");
    result.name = cut == std::wstring::npos ? text : text.substr(cut + 1);
    if (cut != std::wstring::npos) result.folder = text.substr(0, cut);
    return result;
}

} // namespace

size_t AddRun::Added() const {
    size_t added = 0;
    for (const batch::BatchResult& result : results) added += result.succeeded ? 1 : 0;
    return added;
}

AddRun AddFiles(HWND owner, IVSSItem& project, const tk::String& spec, const std::vector<tk::String>& paths,
                const tk::String& comment, long flags) {
    AddRun run;
    const tk::BStr note(comment);
    LongCommand command(owner, L"Add File", tk::VisibleText(spec));
    command.SetTotal(paths.size());
    for (const tk::String& path : paths) {
        batch::BatchResult result = Named(path);
        // After a stop the loop goes on only to record the remaining paths, so the results still
        // match the paths one to one. Stopped is asked first, which spares those paths another
        // pump.
        if (command.Stopped() || !command.Next(tk::VisibleText(path))) {
            result.stopped = true;
            run.results.push_back(std::move(result));
            continue;
        }
        const tk::BStr local(path);
        tk::ComPtr<IVSSItem> created;   // released at once, unread
        const VssOutcome outcome = VssCall([&] {
            tk::WaitCursor wait;   // the window answers nothing during the call itself
            return project.Add(local.Get(), note.Get(), flags, created.Put());
        });
        created.Reset();
        // An error object counts as a refusal even beside a success status, as in Succeeded, but
        // here it is kept for the report instead of shown.
        result.succeeded = !outcome.Described() && SUCCEEDED(outcome.Status());
        // Refused files never reach Done: 10 paths with 3 refusals end at a count of 7.
        if (result.succeeded) command.Done(SizeOf(path));
        else result.reason = outcome.Described() ? outcome.Description().c_str() : kFailedText;
        run.results.push_back(std::move(result));
    }
    run.closing = command.Closing();
    return run;   // the progress window goes and the controls come back here, before any report
}

void ReportAdds(const AddRun& run, HWND owner) {
    if (run.closing || run.results.empty()) return;
    if (run.results.size() > 1) {
        BatchReportDialog::ShowIfRefused(OperationKind::AddFile, run.results, owner);
        return;
    }
    const batch::BatchResult& only = run.results.front();
    if (only.stopped) ShowInformation(L"Add File stopped before the file was added.");
    else if (!only.succeeded) ShowInformation(only.reason.c_str());
}

} // namespace itemcommands

#include "operations/BatchCommand.h"

#include <oleauto.h>
#include <utility>
#include "operations/ItemCommands.h"
#include "operations/LocalCopyQuestion.h"
#include "operations/LongCommand.h"
#include "toolkit/Error.h"
#include "toolkit/VisibleText.h"
#include "vss/VssError.h"

namespace batch {

namespace {

constexpr size_t kNamesShown = 3;

// One file's call; `local` is the copy it works on (may be absent).
VssOutcome RunOne(OperationKind kind, const BatchItem& entry, const tk::BStr& text, const tk::BStr& comment,
                  long flags, tk::BStr& local) {
    IVSSItem& item = *entry.item.Get();
    // Read just before the call.
    local = entry.local.empty() ? itemcommands::LocalSpecOf(item) : tk::BStr(entry.local.c_str());
    switch (kind) {
    case OperationKind::CheckOut:
        return VssCall([&] { return item.Checkout(comment.Get(), local.Get(), flags); });
    case OperationKind::UndoCheckOut:
        return VssCall([&] { return item.UndoCheckout(local.Get(), flags); });
    case OperationKind::CheckIn:
        return VssCall([&] { return item.Checkin(comment.Get(), local.Get(), flags); });
    case OperationKind::Label:
        return VssCall([&] { return item.Label(text.Get(), comment.Get()); });
    case OperationKind::Get: {
        // [in, out]: the server may replace the string; `path` frees whatever it holds then.
        tk::BStr path;
        BSTR* inOut = path.Put();
        if (!local.IsNull()) {
            *inOut = SysAllocStringLen(local.Get(), SysStringLen(local.Get()));
            if (!*inOut) tk::Raise(E_OUTOFMEMORY);
        }
        const VssOutcome outcome = VssCall([&] { return item.Get(inOut, flags); });
        if (!path.IsNull() && SysStringLen(path.Get()) > 0) local = std::move(path);   // where the server wrote it
        return outcome;
    }
    default:
        return VssOutcome::After(E_INVALIDARG);
    }
}

// The size of the copy a call read or wrote, for the progress; 0 when unknown.
ULONGLONG CopySize(const tk::BStr& local) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (local.IsNull() || !GetFileAttributesExW(local.Get(), GetFileExInfoStandard, &data) ||
        (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return 0;
    return (static_cast<ULONGLONG>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

// What a check out of several files does over a writable copy that differs:
// the flag that answers it, asked for file by file until the user ticks
// "Do the same for the other files", then kept for the rest of the command.
class LocalCopyAnswers {
public:
    enum class Step { AsRefused, CallAgain, Stop };

    // `flags` are those ticked in the operation dialog: one that answers the refusal already means no question.
    explicit LocalCopyAnswers(long flags)
        : answeredInDialog_((flags & (itemcommands::kReplaceLocalCopy | itemcommands::kKeepLocalCopy)) != 0) {}

    // Whether the outcome of a file's first call is a refusal the user answers.
    bool Asks(OperationKind kind, const VssOutcome& outcome) const {
        return kind == OperationKind::CheckOut && !answeredInDialog_ &&
               outcome.Status() == itemcommands::kWritableCopyRefused;
    }

    // The answer to the refusal `outcome` describes; with CallAgain, `flag`
    // is the one to add. `filesAfter`: whether other files come after this one.
    Step Answer(const LongCommand& command, const VssOutcome& outcome, bool filesAfter, long& flag) {
        flag = kept_;
        if (kept_) return Step::CallAgain;
        LocalCopyAnswer answer = LocalCopyAnswer::Cancel;
        bool forTheRest = false;
        // Over the progress window, which the question disables meanwhile; the
        // controls the command turned off stay off.
        if (!AskAboutLocalCopyOfSeveral(command.ProgressWindow(), outcome.Description(), filesAfter, answer,
                                        forTheRest))
            return Step::AsRefused;
        if (answer == LocalCopyAnswer::Cancel) return Step::Stop;
        flag = answer == LocalCopyAnswer::Replace ? itemcommands::kReplaceLocalCopy : itemcommands::kKeepLocalCopy;
        if (forTheRest) kept_ = flag;
        return Step::CallAgain;
    }

private:
    bool answeredInDialog_;
    long kept_ = 0;   // the flag every later such file gets without a question; 0 until chosen
};

tk::String Shown(const BatchItem& entry) {
    const std::wstring spec =
        entry.folder.empty() ? entry.name : entry.folder + (entry.folder == L"$/" ? L"" : L"/") + entry.name;
    return tk::VisibleText(spec.c_str(), spec.size());
}

} // namespace

std::wstring NamesText(const std::vector<BatchItem>& items) {
    std::wstring text;
    for (size_t i = 0; i < items.size() && i < kNamesShown; ++i) {
        if (i > 0) text += L", ";
        text += items[i].name;
    }
    if (items.size() > kNamesShown) text += L", ...";
    text += tk::String::Format(L" (%d files)", static_cast<int>(items.size())).c_str();
    return text;
}

const wchar_t* CommandName(OperationKind kind) {
    switch (kind) {
    case OperationKind::CheckOut: return L"Check Out";
    case OperationKind::UndoCheckOut: return L"Undo Check Out";
    case OperationKind::CheckIn: return L"Check In";
    case OperationKind::Label: return L"Label";
    case OperationKind::AddFile: return L"Add File";
    case OperationKind::Get: return L"Get Latest";
    default: return L"";
    }
}

const LongCommand::Kind& KindOf(OperationKind kind) {
    return kind == OperationKind::Label ? LongCommand::kFileChanges : LongCommand::kFiles;
}

bool RunBatch(HWND owner, OperationKind kind, const std::vector<BatchItem>& items, BatchRun& run) {
    run = BatchRun();
    if (items.empty() || !items.front().item) return false;
    OperationDialog dialog(items.front().item.Get(), kind);
    if (items.size() > 1) dialog.itemNames = NamesText(items).c_str();
    if (dialog.RunModal() != IDOK) return false;
    BatchValues values;
    values.text.assign(dialog.itemText.c_str(), dialog.itemText.Length());
    values.comment.assign(dialog.commentText.c_str(), dialog.commentText.Length());
    values.flags = static_cast<long>(dialog.flags);
    RunOnItems(owner, kind, items, values, run);
    return true;
}

void RunOnItems(HWND owner, OperationKind kind, const std::vector<BatchItem>& items, const BatchValues& values,
                BatchRun& run) {
    run = BatchRun();
    const std::wstring names = items.size() == 1 ? items.front().name : NamesText(items);
    LongCommand command(owner, CommandName(kind), tk::VisibleText(names.c_str(), names.size()), KindOf(kind));
    RunEach(command, kind, items, values, run.results);
    run.closing = command.Closing();
}   // the progress window is gone and the controls are back before the caller's report

void RunEach(LongCommand& command, OperationKind kind, const std::vector<BatchItem>& items,
             const BatchValues& values, std::vector<BatchResult>& results) {
    const tk::BStr text(values.text.c_str());
    const tk::BStr comment(values.comment.c_str());
    command.SetTotal(items.size());
    LocalCopyAnswers copyAnswers(values.flags);
    bool stopped = false;
    for (size_t at = 0; at < items.size(); ++at) {
        const BatchItem& entry = items[at];
        BatchResult result;
        result.name = entry.name;
        result.folder = entry.folder;
        stopped = stopped || !command.Next(Shown(entry));
        if (stopped) {
            result.stopped = true;
            results.push_back(std::move(result));
            continue;
        }
        tk::BStr local;
        VssOutcome outcome =
            entry.item ? RunOne(kind, entry, text, comment, values.flags, local) : VssOutcome::After(E_POINTER);
        if (entry.item && copyAnswers.Asks(kind, outcome)) {
            long flag = 0;
            switch (copyAnswers.Answer(command, outcome, at + 1 < items.size(), flag)) {
            case LocalCopyAnswers::Step::CallAgain:
                // The file's outcome is that of the call with the answer.
                outcome = RunOne(kind, entry, text, comment, values.flags | flag, local);
                break;
            case LocalCopyAnswers::Step::Stop:
                // As the progress window's Cancel: this file and the rest are not run.
                command.Stop();
                stopped = true;
                result.stopped = true;
                results.push_back(std::move(result));
                continue;
            case LocalCopyAnswers::Step::AsRefused:
                break;
            }
        }
        // As for one file: a call that left an error object failed, whatever
        // its status, and a get succeeded only with S_OK.
        const bool succeeded = !outcome.Described() && (kind == OperationKind::Get ? outcome.Status() == S_OK
                                                                                   : SUCCEEDED(outcome.Status()));
        result.succeeded = succeeded;
        if (!succeeded)
            result.reason = outcome.Described() && !outcome.Description().IsEmpty() ? outcome.Description().c_str()
                                                                                      : itemcommands::kFailedText;
        // A step made, refused or not: the bar moves on. The bytes are those of the copies sent or written.
        command.Done(succeeded && kind != OperationKind::Label ? CopySize(local) : 0);
        results.push_back(std::move(result));
    }
}

} // namespace batch

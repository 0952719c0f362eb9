#include "operations/BatchCommand.h"

#include <oleauto.h>
#include "operations/ItemCommands.h"
#include "toolkit/Error.h"
#include "toolkit/WaitCursor.h"
#include "vss/VssError.h"

namespace batch {

namespace {

constexpr size_t kNamesShown = 3;

// One call and what it left: its status and the description of the error
// object it left, taken at once so that no later call's can stand for it.
struct Outcome {
    HRESULT status = E_FAIL;
    bool described = false;
    std::wstring description;
};

template <class Call>
Outcome Capture(Call&& call) {
    ClearVssError();   // an earlier call's error object is not this call's
    Outcome outcome;
    outcome.status = call();
    IErrorInfo* info = nullptr;
    if (GetErrorInfo(0, &info) == S_OK && info) {
        BSTR text = nullptr;
        outcome.described = true;
        if (SUCCEEDED(info->GetDescription(&text)) && text) outcome.description.assign(text, SysStringLen(text));
        SysFreeString(text);
        info->Release();
    }
    return outcome;
}

Outcome RunOne(OperationKind kind, IVSSItem& item, const tk::BStr& text, const tk::BStr& comment, long flags) {
    // Read just before the call; may be absent.
    tk::BStr local = itemcommands::LocalSpecOf(item);
    switch (kind) {
    case OperationKind::CheckOut:
        return Capture([&] { return item.Checkout(comment.Get(), local.Get(), flags); });
    case OperationKind::UndoCheckOut:
        return Capture([&] { return item.UndoCheckout(local.Get(), flags); });
    case OperationKind::CheckIn:
        return Capture([&] { return item.Checkin(comment.Get(), local.Get(), flags); });
    case OperationKind::Label:
        return Capture([&] { return item.Label(text.Get(), comment.Get()); });
    case OperationKind::Get: {
        // [in, out]: the server may replace the string; `path` frees whatever it holds then.
        tk::BStr path;
        BSTR* inOut = path.Put();
        if (!local.IsNull()) {
            *inOut = SysAllocStringLen(local.Get(), SysStringLen(local.Get()));
            if (!*inOut) tk::Raise(E_OUTOFMEMORY);
        }
        return Capture([&] { return item.Get(inOut, flags); });
    }
    default:
        return Outcome{};
    }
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
    case OperationKind::Get: return L"Get Latest";
    default: return L"";
    }
}

bool RunBatch(OperationKind kind, const std::vector<BatchItem>& items, std::vector<BatchResult>& results) {
    results.clear();
    if (items.empty() || !items.front().item) return false;
    OperationDialog dialog(items.front().item.Get(), kind);
    if (items.size() > 1) dialog.itemNames = NamesText(items).c_str();
    if (dialog.RunModal() != IDOK) return false;
    const tk::BStr text(dialog.itemText);
    const tk::BStr comment(dialog.commentText);
    const long flags = static_cast<long>(dialog.flags);
    tk::WaitCursor wait;
    for (const BatchItem& entry : items) {
        BatchResult result;
        result.name = entry.name;
        result.folder = entry.folder;
        const Outcome outcome = entry.item ? RunOne(kind, *entry.item.Get(), text, comment, flags) : Outcome{};
        // As for one file: a call that left an error object failed, whatever
        // its status, and a get succeeded only with S_OK.
        result.succeeded = !outcome.described && (kind == OperationKind::Get ? outcome.status == S_OK
                                                                              : SUCCEEDED(outcome.status));
        if (!result.succeeded)
            result.reason = outcome.described && !outcome.description.empty() ? outcome.description
                                                                               : itemcommands::kFailedText;
        results.push_back(std::move(result));
    }
    return true;
}

} // namespace batch

#include "operations/BatchCommand.h"

#include <oleauto.h>
#include <utility>
#include "operations/ItemCommands.h"
#include "toolkit/Error.h"
#include "toolkit/WaitCursor.h"
#include "vss/VssError.h"

namespace batch {

namespace {

constexpr size_t kNamesShown = 3;

VssOutcome RunOne(OperationKind kind, IVSSItem& item, const tk::BStr& text, const tk::BStr& comment, long flags) {
    // Read just before the call; may be absent.
    tk::BStr local = itemcommands::LocalSpecOf(item);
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
        return VssCall([&] { return item.Get(inOut, flags); });
    }
    default:
        return VssOutcome::After(E_INVALIDARG);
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
    case OperationKind::AddFile: return L"Add File";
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
        const VssOutcome outcome =
            entry.item ? RunOne(kind, *entry.item.Get(), text, comment, flags) : VssOutcome::After(E_POINTER);
        // As for one file: a call that left an error object failed, whatever
        // its status, and a get succeeded only with S_OK.
        result.succeeded = !outcome.Described() && (kind == OperationKind::Get ? outcome.Status() == S_OK
                                                                                : SUCCEEDED(outcome.Status()));
        if (!result.succeeded)
            result.reason = outcome.Described() && !outcome.Description().IsEmpty() ? outcome.Description().c_str()
                                                                                      : itemcommands::kFailedText;
        results.push_back(std::move(result));
    }
    return true;
}

} // namespace batch

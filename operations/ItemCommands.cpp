// Pieces shared by the item commands: the outcome of a changing call, the
// local path it is given, the node pictures after it, and the get.
#include "operations/ItemCommands.h"

#include <string>
#include "toolkit/WaitCursor.h"
#include "vss/VssError.h"

namespace itemcommands {

namespace {

// Image indexes for the tree's nodes. The open picture is given as a project's selected image, so
// it shows only while the node is selected.
constexpr int kProjectPicture = 0;
constexpr int kOpenProjectPicture = 1;
constexpr int kFilePicture = 2;
constexpr int kCheckedOutPicture = 3;

void SetPictures(HWND tree, HTREEITEM node, int image, int selectedImage) {
    TVITEMW look = {};
    look.mask = TVIF_HANDLE | TVIF_IMAGE | TVIF_SELECTEDIMAGE;
    look.hItem = node;
    look.iImage = image;
    look.iSelectedImage = selectedImage;
    TreeView_SetItem(tree, &look);
}

} // namespace

const wchar_t kFailedText[] = L"The operation failed.";

// An error object outweighs a success status. Other success codes such as S_FALSE pass, so a
// caller that needs exactly S_OK tests for it as well, as GetInto does.
bool Succeeded(const VssOutcome& outcome) {
    if (!outcome.Described() && SUCCEEDED(outcome.Status())) return true;
    ReportFailure(outcome);
    return false;
}

void ReportFailure(const VssOutcome& outcome) {
    ShowInformation(outcome.Described() ? outcome.Description().c_str() : kFailedText);
}

tk::BStr LocalSpecOf(IVSSItem& item) {
    tk::BStr local;
    item.get_LocalSpec(local.Put());
    ClearVssError();
    return local;
}

// The check-out state is asked only of a file whose type was read. Anything else that is not a
// project falls through to the fallback picture, so a node is never left without one.
void ShowNodePictures(HWND tree, HTREEITEM node, IVSSItem& item, int fallbackPicture) {
    if (!tree || !node) return;
    long type = -1;
    long state = 0;
    const bool typeRead = item.get_Type(&type) == S_OK;
    const bool stateRead = typeRead && type == VSSITEM_FILE && item.get_IsCheckedOut(&state) == S_OK;
    ClearVssError();
    if (typeRead && type == VSSITEM_PROJECT) {
        SetPictures(tree, node, kProjectPicture, kOpenProjectPicture);
    } else if (stateRead) {
        const int picture = state != VSSFILE_NOTCHECKEDOUT ? kCheckedOutPicture : kFilePicture;
        SetPictures(tree, node, picture, picture);
    } else {
        SetPictures(tree, node, fallbackPicture, fallbackPicture);
    }
}

bool GetInto(IVSSItem& item, const tk::String& local, long flags) {
    // The server may replace the string it is given; `path` frees whatever it holds then.
    tk::BStr path;
    // `text` points at the string inside `path`, so whatever the call leaves there is still owned
    // by `path`.
    BSTR* text = path.Put();
    *text = SysAllocStringLen(local.c_str(), static_cast<UINT>(local.Length()));
    // A null string here means the allocation failed; raising now keeps the server from being
    // given no path at all.
    if (!*text) tk::Raise(E_OUTOFMEMORY);
    const VssOutcome outcome = VssCall([&] {
        tk::WaitCursor wait;   // back before a failure is shown
        return item.Get(text, flags);
    });
    // A success code other than S_OK gives false without any message, since Succeeded reports only
    // failures.
    return Succeeded(outcome) && outcome.Status() == S_OK;
}

namespace {

// Rooted at a drive ("C:..."), a share or the drive's root ("\\...").
bool IsRooted(const tk::String& path) {
    // Only the colon is tested, so "C:out", which Windows takes from that drive's current folder,
    // also counts as rooted and stays as typed.
    if (path.Length() >= 2 && path[1] == L':') return true;
    return path.Length() >= 1 && (path[0] == L'\\' || path[0] == L'/');
}

} // namespace

// With the target "out", a project at "C:\work" and a file at "C:\work\a.txt" both give
// "C:\work\out": the file's own name is cut off first.
tk::String AgainstWorkingFolder(IVSSItem& item, const tk::String& target) {
    if (target.IsEmpty() || IsRooted(target)) return target;
    const tk::String local = LocalSpecOf(item).ToString();
    if (local.IsEmpty()) return target;
    long type = -1;
    const bool isProject = item.get_Type(&type) == S_OK && type == VSSITEM_PROJECT;
    ClearVssError();
    std::wstring folder(local.c_str(), local.Length());
    if (!isProject) {
        const size_t slash = folder.find_last_of(L"\\/");
        if (slash == std::wstring::npos) return target;
        folder.resize(slash);
    }
    while (!folder.empty() && (folder.back() == L'\\' || folder.back() == L'/')) folder.pop_back();
    // Trailing separators are gone by now, so exactly one joins the parts: "C:\" and "out" give
    // "C:\out".
    folder += L'\\';
    folder.append(target.c_str(), target.Length());
    return tk::String(folder.c_str(), folder.size());
}

// Walks the check-outs, counted from 1, until one of the user's has a comment that is not empty.
// An entry that cannot be read is passed over and does not end the search.
tk::String CheckoutCommentOf(IVSSItem& item, const tk::String& user) {
    tk::String comment;
    tk::ComPtr<IVSSCheckouts> checkouts;
    long count = 0;
    if (SUCCEEDED(item.get_Checkouts(checkouts.Put())) && checkouts &&
        SUCCEEDED(checkouts->get_Count(&count))) {
        for (long index = 1; index <= count && comment.IsEmpty(); ++index) {
            tk::Variant position(index);
            tk::ComPtr<IVSSCheckout> checkout;
            tk::BStr name;
            if (FAILED(checkouts->get_Item(position.Get(), checkout.Put())) || !checkout) continue;
            if (FAILED(checkout->get_Username(name.Put()))) continue;
            // The invariant locale keeps the match of names independent of the machine's language
            // settings.
            if (CompareStringW(LOCALE_INVARIANT, NORM_IGNORECASE, name.ToString().c_str(), -1, user.c_str(), -1) !=
                CSTR_EQUAL)
                continue;
            tk::BStr text;
            if (SUCCEEDED(checkout->get_Comment(text.Put()))) comment = text.ToString();
        }
    }
    ClearVssError();
    return comment;
}

// RunGetLatestCommand also uses this result to tell a project, fetched file by file, from an item
// fetched in one call.
long LatestGetFlags(IVSSItem& item) {
    long type = -1;
    const bool typeRead = item.get_Type(&type) == S_OK;
    ClearVssError();
    return typeRead && type == VSSITEM_PROJECT ? VSSFLAG_RECURSYES : 0;
}

} // namespace itemcommands

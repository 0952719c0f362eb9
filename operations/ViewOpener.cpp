/*
 * Chooses the opener for a retrieved copy from its file name alone, so folder names in the path
 * have no say.
 */
#include "operations/ViewOpener.h"

#include "operations/TextOnlyTypes.h"

namespace {

HRESULT Use(const FileOpener& opener, HWND owner, const tk::String& path) {
    return opener ? opener(owner, path) : E_NOTIMPL;
}

} // namespace

HRESULT OpenViewedCopy(HWND owner, const tk::String& path, const ViewOpeners& openers) {
    const size_t backslash = path.ReverseFind(L'\\');
    const size_t slash = path.ReverseFind(L'/');
    // For C:\a/b.txt the backslash at 2 sets start to 3, then the slash at 4 moves it to 5.
    size_t start = 0;
    if (backslash != tk::String::npos) start = backslash + 1;
    if (slash != tk::String::npos && slash + 1 > start) start = slash + 1;
    const tk::String fileName = path.Mid(start);
    if (OpensAsText(fileName)) return Use(openers.asText, owner, path);
    const HRESULT opened = Use(openers.withAssociation, owner, path);
    if (opened == HRESULT_FROM_WIN32(ERROR_NO_ASSOCIATION)) return Use(openers.asText, owner, path);
    return opened;
}

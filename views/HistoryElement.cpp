/*
 * Steps through an item's history one element at a time: EnumerateVersions opens it, FetchNext
 * pulls the next element, and VersionOf turns that into a record.
 */
#include "views/HistoryElement.h"

tk::ComPtr<IVSSVersion> VersionOf(const VARIANT& element) {
    IUnknown* object = nullptr;
    if (element.vt == VT_DISPATCH) object = element.pdispVal;
    else if (element.vt == VT_UNKNOWN) object = element.punkVal;
    tk::ComPtr<IVSSVersion> version;
    if (object) object->QueryInterface(IID_IVSSVersion, reinterpret_cast<void**>(version.Put()));
    return version;
}

tk::ComPtr<IEnumVARIANT> EnumerateVersions(IVSSItem& item, long flags) {
    tk::ComPtr<IVSSVersions> versions;
    tk::Check(item.get_Versions(flags, versions.Put()));
    tk::ComPtr<IUnknown> object;
    tk::Check(versions->_NewEnum(object.Put()));
    return object.As<IEnumVARIANT>(IID_IEnumVARIANT);
}

bool FetchNext(IEnumVARIANT& enumerator, tk::Variant& element) {
    ULONG fetched = 0;
    VARIANT* slot = element.Put();
    const HRESULT status = enumerator.Next(1, slot, &fetched);
    tk::Check(status);
    // S_FALSE counts as success, so the check above lets it pass; for a request of one element it
    // marks the end.
    if (status != S_OK) return false;
    return !(fetched == 0 && slot->vt == VT_EMPTY);
}

// AssocIsDangerous came with Windows XP SP2 (shell version 6.01); the rest
// of the program is built for shell 6.0.
#undef _WIN32_IE
#define _WIN32_IE 0x0601
#include "operations/TextOnlyTypes.h"

#include <windows.h>
#include <shlwapi.h>
#include <vector>
#include "toolkit/VisibleText.h"

namespace {

// The header's list, in its order.
const wchar_t* const kTextOnlyTypes[] = {
    // programs and their kin
    L".com", L".exe", L".pif", L".scr", L".cpl", L".msc", L".dll", L".ocx", L".sys", L".drv", L".efi", L".gadget",
    L".xll", L".app", L".prg", L".fxp",
    // batch files and the Windows script host
    L".bat", L".cmd", L".vbs", L".vbe", L".vb", L".js", L".jse", L".ws", L".wsf", L".wsc", L".wsh", L".sct",
    // PowerShell and its older Monad names
    L".ps1", L".ps1xml", L".ps2", L".ps2xml", L".psc1", L".psc2", L".psd1", L".psm1", L".pssc", L".cdxml", L".msh",
    L".msh1", L".msh2", L".mshxml", L".msh1xml", L".msh2xml",
    // other interpreters commonly installed with an association
    L".py", L".pyw", L".pyz", L".pyzw", L".pyc", L".pyo", L".pl", L".rb", L".rbw", L".tcl", L".sh", L".bash",
    L".ksh", L".csh", L".jar", L".jnlp", L".au3", L".ahk",
    // installers and packages
    L".msi", L".msp", L".mst", L".msu", L".appx", L".appxbundle", L".msix", L".msixbundle", L".appinstaller",
    L".application", L".appref-ms", L".xbap", L".vsix",
    // HTML applications and help
    L".hta", L".chm", L".hlp", L".hpj", L".cnt",
    // shortcuts and links
    L".lnk", L".url", L".website", L".scf", L".shb", L".shs", L".xnk", L".mad", L".maf", L".mag", L".mam", L".maq",
    L".mar", L".mas", L".mat", L".mau", L".mav", L".maw", L".library-ms", L".search-ms", L".searchconnector-ms",
    L".settingcontent-ms", L".desklink",
    // system settings and configuration
    L".reg", L".inf", L".ins", L".isp", L".its", L".prf", L".ops", L".pcd", L".plg", L".grp", L".tmp", L".theme",
    L".themepack", L".deskthemepack", L".rdp", L".diagcab", L".diagcfg", L".diagpkg",
    // certificates
    L".cer", L".crt", L".der", L".pfx", L".p12", L".p7b", L".p7c", L".spc", L".sst", L".stl",
    // disk images
    L".iso", L".img", L".vhd", L".vhdx",
    // databases and documents that run their macros
    L".ade", L".adp", L".mda", L".mdb", L".mde", L".mdt", L".mdw", L".mdz", L".accda", L".accdb", L".accde",
    L".accdr", L".accdt", L".asp", L".bas", L".docm", L".dotm", L".xlsm", L".xltm", L".xlam", L".xla", L".pptm",
    L".potm", L".ppam", L".ppsm", L".sldm", L".pst", L".vsmacros", L".vss", L".vst", L".vsw",
};

bool SameType(const wchar_t* a, size_t aLength, const wchar_t* b, size_t bLength) {
    return CompareStringOrdinal(a, static_cast<int>(aLength), b, static_cast<int>(bLength), TRUE) == CSTR_EQUAL;
}

bool Listed(const tk::String& extension) {
    for (const wchar_t* type : kTextOnlyTypes) {
        if (SameType(extension.c_str(), extension.Length(), type, wcslen(type))) return true;
    }
    return false;
}

// PATHEXT as this process sees it: types, separated by ";", that the
// command interpreter runs without being told the extension.
bool InPathExt(const tk::String& extension) {
    std::vector<wchar_t> value(256);
    for (;;) {
        const DWORD length = GetEnvironmentVariableW(L"PATHEXT", value.data(), static_cast<DWORD>(value.size()));
        if (length == 0) return false;
        if (length < value.size()) break;
        if (length > 32767) return false;
        value.resize(length + 1);
    }
    const wchar_t* part = value.data();
    while (*part) {
        const wchar_t* end = part;
        while (*end && *end != L';') ++end;
        if (SameType(part, static_cast<size_t>(end - part), extension.c_str(), extension.Length())) return true;
        part = *end ? end + 1 : end;
    }
    return false;
}

bool UnclearExtension(const tk::String& extension) {
    if (extension.Length() < 2 || extension[1] == L'{') return true;
    for (size_t i = 0; i < extension.Length(); ++i) {
        if (extension[i] == L' ') return true;
    }
    return tk::NeedsVisibleText(extension.c_str(), extension.Length());
}

} // namespace

bool OpensAsText(const tk::String& fileName) {
    const size_t length = fileName.Length();
    if (length == 0) return true;
    const wchar_t last = fileName[length - 1];
    if (last == L'.' || last == L' ') return true;
    const size_t dot = fileName.ReverseFind(L'.');
    if (dot == tk::String::npos || dot == 0) return true;   // no extension, or a name such as ".profile"
    const tk::String extension = fileName.Mid(dot);
    if (UnclearExtension(extension)) return true;
    if (Listed(extension) || InPathExt(extension)) return true;
    return AssocIsDangerous(extension.c_str()) != FALSE;
}

/*
 * Builds a command line from a pattern and two file paths, then starts it as a process of its own.
 * ExternalCommandLine only makes text and starts nothing; RunExternalCompare passes that text to
 * CreateProcessW and reports whether the start succeeded, not how the program ended.
 */
#include "diffwindow/ExternalCompare.h"

#include <vector>

namespace diffwindow {

std::wstring ExternalCommandLine(const std::wstring& pattern, const std::wstring& leftPath,
                                 const std::wstring& rightPath) {
    std::wstring line;
    bool placed = false;
    for (size_t i = 0; i < pattern.size(); ++i) {
        const wchar_t c = pattern[i];
        const wchar_t next = i + 1 < pattern.size() ? pattern[i + 1] : L'\0';
        if (c == L'%' && next == L'%') {
            line += L'%';
            // Steps over the second character too, so %%1 gives the text %1 and not a path.
            ++i;
        } else if (c == L'%' && (next == L'1' || next == L'2')) {
            const std::wstring& path = next == L'1' ? leftPath : rightPath;
            // In d "%1" %2 the first placeholder has a quote on both sides and gets the bare path;
            // the second has none and gets quotes added.
            const bool quoted = i > 0 && pattern[i - 1] == L'"' && i + 2 < pattern.size() && pattern[i + 2] == L'"';
            line += quoted ? path : L"\"" + path + L"\"";
            placed = true;
            ++i;
        } else {
            line += c;
        }
    }
    if (!placed) line += L" \"" + leftPath + L"\" \"" + rightPath + L"\"";
    return line;
}

HRESULT RunExternalCompare(const std::wstring& pattern, const std::wstring& leftPath, const std::wstring& rightPath) {
    const std::wstring line = ExternalCommandLine(pattern, leftPath, rightPath);
    std::vector<wchar_t> buffer(line.begin(), line.end());   // CreateProcessW may write to it
    buffer.push_back(L'\0');
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    if (!CreateProcessW(nullptr, buffer.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return HRESULT_FROM_WIN32(GetLastError());
    // Closing both handles leaves the program running; keeping them open would leak them.
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return S_OK;
}

} // namespace diffwindow

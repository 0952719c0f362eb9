#pragma once
// Reading the report of a command on several files (BatchReportDialog) as
// the tests keep it: the summary, a newline, then the text's sections.
#include <set>
#include <string>

namespace optest {

// The names of the report's section `heading` ("Done:"), each line "    name (folder)[: reason]".
inline std::set<std::wstring> SectionNames(const std::wstring& report, const std::wstring& heading) {
    std::set<std::wstring> names;
    bool inside = false;
    for (size_t at = 0; at < report.size();) {
        size_t end = report.find(L'\n', at);
        if (end == std::wstring::npos) end = report.size();
        std::wstring line = report.substr(at, end - at);
        if (!line.empty() && line.back() == L'\r') line.pop_back();
        at = end + 1;
        if (line.compare(0, 4, L"    ") != 0) inside = line == heading;
        else if (inside) names.insert(line.substr(4, line.find(L" (") - 4));
    }
    return names;
}

// The report's line for `name`, or "".
inline std::wstring LineOf(const std::wstring& report, const std::wstring& name) {
    const size_t at = report.find(L"    " + name + L" (");
    if (at == std::wstring::npos) return std::wstring();
    return report.substr(at, report.find(L'\r', at) - at);
}

} // namespace optest

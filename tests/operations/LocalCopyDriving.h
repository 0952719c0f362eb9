#pragma once
// Answering the question a check out asks about a writable local copy that
// differs (operations/LocalCopyQuestion) from a test, and what it showed.
#include <windows.h>
#include <functional>
#include <string>
#include <vector>
#include "operations/LocalCopyQuestion.h"
#include "tests/support/DialogDriver.h"

namespace optest {

// One question as it was answered.
struct LocalCopyAsked {
    HWND owner = nullptr;
    std::wstring ownerClass;              // "KorvaneProgress" for the progress window
    bool ownerEnabled = true;             // the owner while the question showed
    std::vector<std::wstring> buttons;    // Replace, Keep, Cancel
    std::vector<std::wstring> texts;      // every child's text: the content among them
    bool forTheRestShown = false;         // the check box "Do the same for the other files"
    bool forTheRestTicked = false;        // as it opened
};

inline BOOL CALLBACK FindForTheRest(HWND child, LPARAM param) {
    if (fake::WindowText(child) != kLocalCopyForTheRestText) return TRUE;
    *reinterpret_cast<HWND*>(param) = child;
    return FALSE;
}

inline BOOL CALLBACK CollectText(HWND child, LPARAM param) {
    reinterpret_cast<std::vector<std::wstring>*>(param)->push_back(fake::WindowText(child));
    return TRUE;
}

// The question's check box, or null.
inline HWND ForTheRestBox(HWND question) {
    HWND found = nullptr;
    EnumChildWindows(question, FindForTheRest, reinterpret_cast<LPARAM>(&found));
    return found;
}

inline bool Mentions(const LocalCopyAsked& asked, const std::wstring& text) {
    for (const std::wstring& shown : asked.texts)
        if (shown.find(text) != std::wstring::npos) return true;
    return false;
}

// The next window is the question: it is read into `asked`, `during` runs
// with it (the state of the other windows meanwhile), the check box is
// ticked when `tickForTheRest` and `button` is pressed.
inline void ExpectLocalCopyQuestion(fake::DialogDriver& driver, std::vector<LocalCopyAsked>& asked, int button,
                                    bool tickForTheRest = false,
                                    const std::function<void(HWND question)>& during = nullptr,
                                    const char* file = __builtin_FILE(), int line = __builtin_LINE()) {
    driver.ExpectDialog(
        L"Korvane",
        [&asked, button, tickForTheRest, during](HWND question) {
            LocalCopyAsked seen;
            seen.owner = GetWindow(question, GW_OWNER);
            seen.ownerEnabled = seen.owner && IsWindowEnabled(seen.owner);
            wchar_t className[64] = L"";
            if (seen.owner && GetClassNameW(seen.owner, className, 64) > 0) seen.ownerClass = className;
            for (int id : {IDC_LOCALCOPY_REPLACE, IDC_LOCALCOPY_KEEP, IDCANCEL})
                seen.buttons.push_back(fake::WindowText(GetDlgItem(question, id)));
            EnumChildWindows(question, CollectText, reinterpret_cast<LPARAM>(&seen.texts));
            HWND box = ForTheRestBox(question);
            seen.forTheRestShown = box != nullptr;
            seen.forTheRestTicked = box && SendMessageW(box, BM_GETCHECK, 0, 0) == BST_CHECKED;
            asked.push_back(seen);
            if (during) during(question);
            if (tickForTheRest && box) {
                SendMessageW(box, BM_CLICK, 0, 0);
                fake::PumpFor(10);
            }
            fake::Press(question, button);
        },
        file, line);
}

} // namespace optest

// The names a command on several files shows in its dialog.
#include <gtest/gtest.h>
#include "operations/BatchCommand.h"

namespace {

// Checks the text that stands for a batch: names joined by commas, cut after three, then the
// count, so five items end in "c.txt, ... (5 files)".
TEST(BatchCommand, NamesTextListsUpToThreeNamesAndTheCount) {
    const struct {
        std::vector<const wchar_t*> names;
        const wchar_t* text;
    } kCases[] = {
        {{L"a.txt", L"b.txt"}, L"a.txt, b.txt (2 files)"},
        {{L"a.txt", L"b.txt", L"c.txt"}, L"a.txt, b.txt, c.txt (3 files)"},
        {{L"a.txt", L"b.txt", L"c.txt", L"d.txt", L"e.txt"}, L"a.txt, b.txt, c.txt, ... (5 files)"},
    };
    for (const auto& c : kCases) {
        std::vector<batch::BatchItem> items;
        // The item pointer stays null, since the text is made from names alone.
        for (const wchar_t* name : c.names) items.push_back({tk::ComPtr<IVSSItem>(), name, L"$/Web", L""});
        EXPECT_EQ(c.text, batch::NamesText(items));
    }
}

} // namespace

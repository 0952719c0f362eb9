// The information box and the pending error object.
#include <windows.h>
#include <gtest/gtest.h>
#include "tests/support/DialogDriver.h"
#include "tests/support/FakeVss.h"
#include "vss/VssError.h"

using namespace fake;

TEST(VssErrorTest, EachReportShowsItsOwnDescriptionOnceInTheInformationBox) {
    DialogDriver d;
    d.ExpectBox(L"Korvane", L"first failure").ExpectBox(L"Korvane", L"second failure");
    // Set one at a time, because a thread has a single pending error object and a second would
    // replace the first.
    SetErrorDescription(L"first failure");
    EXPECT_TRUE(ShowVssError());
    SetErrorDescription(L"second failure");
    EXPECT_TRUE(ShowVssError());
    EXPECT_FALSE(ShowVssError());          // nothing left: no box
    // Fatal, like the count check after it, so the loop looks only at a complete pair of boxes.
    ASSERT_TRUE(d.Verify());
    ASSERT_EQ(2u, d.Seen().size());
    for (const SeenWindow& box : d.Seen()) {
        EXPECT_TRUE(box.messageBox);
        EXPECT_EQ(nullptr, box.owner);
        EXPECT_EQ(LoadIconW(nullptr, IDI_INFORMATION), box.icon);
        EXPECT_EQ(std::vector<int>{IDOK}, box.buttons);
    }
}

TEST(VssErrorTest, AnEmptyDescriptionShowsAnEmptyBox) {
    DialogDriver d;
    // A box is due whenever an error object is pending, even one with empty text; only its absence
    // suppresses the box.
    d.ExpectBox(L"Korvane", L"");
    SetErrorDescription(L"");
    EXPECT_TRUE(ShowVssError());
    EXPECT_TRUE(d.Verify());
}

TEST(VssErrorTest, ClearDropsThePendingObjectWithoutABox) {
    DialogDriver d;                        // any box would fail the test
    SetErrorDescription(L"dropped");
    ClearVssError();
    EXPECT_FALSE(TakeErrorDescription());
    ClearVssError();                       // nothing pending: harmless
    EXPECT_FALSE(ShowVssError());
}

TEST(VssErrorTest, ShowInformationUsesTheTextAsGiven) {
    DialogDriver d;
    // The percent signs must come through untouched, which they would not if the text were used as
    // a format string.
    d.ExpectBox(L"Korvane", L"100% done: %s stays");
    ShowInformation(L"100% done: %s stays");
    EXPECT_TRUE(d.Verify());
}

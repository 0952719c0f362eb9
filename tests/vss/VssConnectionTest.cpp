// VssConnection against the test double behind the ProgID "SourceSafe".
#include <windows.h>
#include <memory>
#include <gtest/gtest.h>
#include "tests/support/DialogDriver.h"
#include "tests/support/FakeVss.h"
#include "vss/VssConnection.h"

using namespace fake;

namespace {

// Each test gets its own model, filled before the class is served. Both stay open to change during
// a test: faults can be added after a connection exists, and some tests drop the server early.
class VssConnectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        vss.Project(L"$/Web/Site").LocalSpec(L"C:\\work\\Site");
        vss.File(L"$/Web/readme.txt");
        // Passwords are compared only after CheckPasswords(true). Until then Bob gets in with an
        // empty one as well.
        vss.AddUser(L"Bob", L"secret");
        server.reset(new FakeVssServer(vss));
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs without
        // its server.
        ASSERT_TRUE(server->Installed());
    }
    void TearDown() override {
        // A pending description belongs to the thread, so one left behind could turn up in a later
        // report. Taking it here also keeps it out of the next test.
        EXPECT_FALSE(TakeErrorDescription()) << "a description was left pending";
    }

    // Declared before the server, so it is destroyed after it; the server was built on this model.
    FakeVss vss;
    std::unique_ptr<FakeVssServer> server;
};

// Null stands for an absent argument and empty text for one that is present but empty. The two
// must arrive at the server as different things.
struct OpenCase {
    const wchar_t* user;
    const wchar_t* password;
    const wchar_t* ini;
};

} // namespace

TEST_F(VssConnectionTest, OpenPassesPathUserPasswordInThatOrderAbsentAsNull) {
    const OpenCase cases[] = {
        {nullptr, nullptr, nullptr},
        {L"", L"", L""},
        {L"Bob", L"secret", L"D:\\db\\srcsafe.ini"},
    };
    for (const OpenCase& c : cases) {
        SCOPED_TRACE(Utf8(c.user ? c.user : L"(null)"));
        VssConnection connection;
        // Drops the calls of the previous round, so that Last can only find those of this
        // connection.
        vss.ClearCalls();
        ASSERT_TRUE(connection.Open(c.user, c.password, c.ini));
        EXPECT_TRUE(connection.IsOpened());
        const Call* create = vss.Last(L"CreateInstance");
        ASSERT_NE(nullptr, create);
        EXPECT_EQ(L"{783CD4E2-9D54-11CF-B8EE-00608CC9A71F}", create->Text(0));
        const Call* open = vss.Last(L"Open");
        ASSERT_NE(nullptr, open);
        // The server's order, path first, differs from that of connection.Open, which takes the
        // path last. For the third row the record must read the ini path, "Bob", "secret".
        const wchar_t* expected[] = {c.ini, c.user, c.password};
        for (size_t i = 0; i < 3; ++i) {
            // Compared in both directions: the first row must give three nulls, the second three
            // empty strings that are not null.
            EXPECT_EQ(expected[i] == nullptr, open->IsNull(i)) << i;
            if (expected[i]) {
                EXPECT_EQ(expected[i], open->Text(i)) << i;
            }
        }
    }
}

TEST_F(VssConnectionTest, UserNameAndDatabasePathComeFromTheServer) {
    VssConnection connection;
    ASSERT_TRUE(connection.Open(L"bob", L"secret", L"D:\\db\\srcsafe.ini"));
    EXPECT_EQ(L"Bob", std::wstring(connection.UserName()));              // the server's spelling
    EXPECT_EQ(L"D:\\db\\srcsafe.ini", std::wstring(connection.DatabasePath()));
    // Added after the login succeeded, and the next UserName already gives empty text: the name is
    // asked for on each call, not remembered from Open.
    vss.Fail(L"get_UserName").Describe(L"gone");
    EXPECT_EQ(L"", std::wstring(connection.UserName()));                  // a failure gives empty text
}

TEST_F(VssConnectionTest, UserNameAndDatabasePathLeaveNoDescriptionGivenBesideASuccessCode) {
    VssConnection connection;
    ASSERT_TRUE(connection.Open(L"Bob", L"", L"D:\\db\\srcsafe.ini"));
    // S_FALSE counts as success, so code that drops the description only after a FAILED result
    // would leave this one pending.
    vss.MissingOut(L"get_UserName").Status(S_FALSE).Describe(L"half done");
    vss.MissingOut(L"get_SrcSafeIni").Status(S_FALSE).Describe(L"half done");
    EXPECT_EQ(L"", std::wstring(connection.UserName()));
    EXPECT_FALSE(fake::TakeErrorDescription()) << "after UserName";
    EXPECT_EQ(L"", std::wstring(connection.DatabasePath()));
    EXPECT_FALSE(fake::TakeErrorDescription()) << "after DatabasePath";
}

TEST_F(VssConnectionTest, AFailedLoginShowsTheServersTextAndKeepsTheNewObject) {
    vss.CheckPasswords(true);
    VssConnection connection;
    ASSERT_TRUE(connection.Open(L"Bob", L"secret", nullptr));
    // Holds no reference and serves for comparison only, since the failed Open below releases this
    // object.
    IVSSDatabase* first = connection.Database().Get();
    {
        DialogDriver d;
        d.ExpectBox(L"Korvane", L"Invalid password for user \"Bob\"");
        EXPECT_FALSE(connection.Open(L"Bob", L"wrong", nullptr));
        EXPECT_TRUE(d.Verify());
    }
    EXPECT_FALSE(connection.IsOpened());
    ASSERT_TRUE(connection.Database());
    EXPECT_NE(first, connection.Database().Get());       // the new object, not logged in
    EXPECT_EQ(1, vss.LiveDatabases());                   // the old one released
}

TEST_F(VssConnectionTest, AFailureWithoutDescriptionShowsNothingNotEvenAStaleOne) {
    vss.Fail(L"CreateInstance", E_OUTOFMEMORY);
    // Planted before Open. It must neither be shown, as the creation failure has no text of its
    // own, nor remain pending for TearDown to find.
    SetErrorDescription(L"left over from an earlier call");
    DialogDriver d;                                      // any box fails the test
    VssConnection connection;
    EXPECT_FALSE(connection.Open(nullptr, nullptr, nullptr));
    EXPECT_FALSE(connection.IsOpened());
    EXPECT_FALSE(connection.Database());
}

TEST_F(VssConnectionTest, AFactoryThatGivesNoObjectFailsQuietly) {
    vss.MissingOut(L"CreateInstance");                  // S_OK, and no object
    DialogDriver d;
    VssConnection connection;
    EXPECT_FALSE(connection.Open(L"Bob", L"secret", nullptr));
    EXPECT_FALSE(connection.IsOpened());
    EXPECT_FALSE(connection.Database());
    // A success code alone is not enough to go on: without an object no login is tried.
    EXPECT_EQ(0u, vss.Count(L"Open"));
}

TEST_F(VssConnectionTest, NoClassFactoryKeepsThePreviousObject) {
    VssConnection connection;
    ASSERT_TRUE(connection.Open(nullptr, nullptr, nullptr));
    IVSSDatabase* first = connection.Database().Get();
    // The class now answers with an object that is no class factory: step 3 fails.
    server.reset();
    CLSID clsid;
    ASSERT_EQ(S_OK, CLSIDFromProgID(L"SourceSafe", &clsid));
    tk::ComPtr<IVSSItem> notAFactory = vss.NewItem(L"$/");
    DWORD cookie = 0;
    // COM accepts any object here. Only the later request for IClassFactory fails, which is the
    // step under test.
    ASSERT_EQ(S_OK, CoRegisterClassObject(clsid, notAFactory.Get(), CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie));
    EXPECT_FALSE(connection.Open(nullptr, nullptr, nullptr));
    // A registration left in place would go on answering for this class in later tests.
    CoRevokeClassObject(cookie);
    EXPECT_FALSE(connection.IsOpened());
    // Not opened, yet still holding the object of the first Open: the replacement happens only
    // once a new object exists.
    EXPECT_EQ(first, connection.Database().Get());
    EXPECT_EQ(1, vss.DatabasesCreated());
}

TEST_F(VssConnectionTest, EveryOpenReplacesTheObjectAndTheLastGoesWithTheConnection) {
    {
        VssConnection connection;
        for (int i = 0; i < 3; ++i) ASSERT_TRUE(connection.Open(L"Bob", L"secret", nullptr));
        EXPECT_EQ(3, vss.DatabasesCreated());
        EXPECT_EQ(1, vss.LiveDatabases());
    }
    EXPECT_EQ(0, vss.LiveDatabases());
    server.reset();                                      // the class factory was the last one
    EXPECT_EQ(0, vss.LiveObjects());
}

TEST_F(VssConnectionTest, SelectProjectTakesTheServersSpellingAndMakesItCurrent) {
    VssConnection connection;
    ASSERT_TRUE(connection.Open(L"Bob", L"secret", nullptr));
    // Forgets the calls made by Open, so the counts below belong to SelectProject alone.
    vss.ClearCalls();
    // The lookup gets the path as typed, "$/web/SITE". What ends up in ProjectPath and as the
    // current project is the item's own spelling, "$/Web/Site".
    EXPECT_TRUE(connection.SelectProject(L"$/web/SITE"));
    EXPECT_EQ(L"$/Web/Site", std::wstring(connection.ProjectPath()));
    const Call* lookup = vss.Last(L"get_VSSItem");
    ASSERT_NE(nullptr, lookup);
    EXPECT_EQ(L"$/web/SITE", lookup->Text(0));
    EXPECT_EQ(0, lookup->Int(1));                         // deleted items not wanted
    EXPECT_EQ(1u, vss.Count(L"get_LocalSpec"));
    EXPECT_EQ(L"$/Web/Site", vss.CurrentProject(L"Bob"));
    EXPECT_EQ(0u, vss.Count(L"get_CurrentProject"));
}

TEST_F(VssConnectionTest, SelectProjectWithoutPathUsesTheUsersCurrentProject) {
    vss.SetCurrentProject(L"Bob", L"$/Web");
    VssConnection connection;
    ASSERT_TRUE(connection.Open(L"Bob", L"secret", nullptr));
    EXPECT_TRUE(connection.SelectProject(nullptr));
    EXPECT_EQ(L"$/Web", std::wstring(connection.ProjectPath()));
    // $/Web has no working folder: get_LocalSpec failed with a description,
    // which must not stay pending (TearDown checks).
    EXPECT_EQ(1u, vss.Count(L"get_LocalSpec"));
}

TEST_F(VssConnectionTest, TheTwoLookupFailuresShowTheirComposedTextAndLeaveNothingPending) {
    // The empty path is looked up like any other and fails, which is why its message starts with a
    // space. Only a null path means the user's current project.
    struct Case {
        const wchar_t* path;
        const wchar_t* text;
    } cases[] = {
        {L"$/Gone", L"$/Gone was not found in the Sourcesafe database."},
        {L"", L" was not found in the Sourcesafe database."},
        {L"$/Web/readme.txt", L"$/Web/readme.txt is not a Sourcesafe Project."},
        {L"$/Odd", L"$/Odd is not a Sourcesafe Project."},
        {L"$/Unreadable", L"$/Unreadable is not a Sourcesafe Project."},
    };
    vss.Project(L"$/Odd").Type(5);
    vss.Project(L"$/Unreadable");
    // A type that cannot be read counts as not being a project. Its own description must be
    // dropped, since the composed text is the only box expected.
    vss.Fail(L"get_Type").On(L"$/Unreadable").Describe(L"type unreadable");
    VssConnection connection;
    ASSERT_TRUE(connection.Open(nullptr, nullptr, nullptr));
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf8(c.path));
        // A new driver for each row, so Verify judges that row's box alone.
        DialogDriver d;
        d.ExpectBox(L"Korvane", c.text);
        EXPECT_FALSE(connection.SelectProject(c.path));
        EXPECT_TRUE(d.Verify());
        EXPECT_EQ(c.path, std::wstring(connection.ProjectPath()));     // the path tried
        // Checked per row, which ties a leftover to the path that caused it and keeps it from
        // reaching the next row.
        EXPECT_FALSE(TakeErrorDescription());
    }
    EXPECT_EQ(0u, vss.Count(L"put_CurrentProject"));
}

TEST_F(VssConnectionTest, SelectProjectWithoutADatabaseFailsQuietly) {
    DialogDriver d;
    VssConnection connection;
    EXPECT_FALSE(connection.SelectProject(L"$/Web"));
    EXPECT_FALSE(connection.SelectProject(nullptr));
    // The server is running, but without a database object neither a given path nor a null one may
    // reach it.
    EXPECT_EQ(0u, vss.CallCount());
}

TEST_F(VssConnectionTest, AMissingSpecKeepsThePathTried) {
    // The call succeeds but delivers no text. The selection still counts as successful, and the
    // path as typed is used for both ProjectPath and the current project.
    vss.MissingOut(L"get_Spec");
    VssConnection connection;
    ASSERT_TRUE(connection.Open(nullptr, nullptr, nullptr));
    EXPECT_TRUE(connection.SelectProject(L"$/web"));
    EXPECT_EQ(L"$/web", std::wstring(connection.ProjectPath()));
    EXPECT_EQ(L"$/web", vss.Last(L"put_CurrentProject")->Text(0));
}

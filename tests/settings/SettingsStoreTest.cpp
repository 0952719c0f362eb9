// The settings store on the real registry of the test prefix.
#include <windows.h>
#include <gtest/gtest.h>
#include <cstdio>
#include <string>

#include "settings/SettingsStore.h"
#include "tests/support/SettingsKeyLock.h"

namespace {

using testing_support::kSettingsKeyPath;

// Checks that SettingsStore keeps named texts under a key of the current user, reads them into a
// caller's buffer and falls back to a default. The fixture holds a lock for the life of the test,
// notes whether the key was absent and then calls Prepare. Tests store through
// SettingsStore::Write, or through SetRaw when they need another type or raw bytes, and read
// through the fixture's Read, which also checks the terminator.
class SettingsStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here makes googletest skip the test body, so no test writes to the key
        // without the lock.
        ASSERT_TRUE(lock_.Held());
        // Must be asked before Prepare, which creates the key; afterwards the answer would no
        // longer show whether it had been absent.
        keyWasRemoved_ = !KeyExists();
        SettingsStore::Prepare();
    }

    static bool KeyExists() {
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, kSettingsKeyPath, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
        RegCloseKey(key);
        return true;
    }

    static void SetRaw(const wchar_t* name, DWORD type, const void* data, DWORD size,
                       const char* file = __builtin_FILE(), int line = __builtin_LINE()) {
        // The default arguments are filled in at the call, so a failure below also names the line
        // of the test that called SetRaw.
        const testing::ScopedTrace caller(file, line, "called from here");
        HKEY key = nullptr;
        ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_CURRENT_USER, kSettingsKeyPath, 0, KEY_SET_VALUE, &key));
        EXPECT_EQ(ERROR_SUCCESS, RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), size));
        RegCloseKey(key);
    }

    // Reads with a buffer full of garbage, so a missing terminator shows.
    static bool Read(const wchar_t* name, const wchar_t* defaultText, std::wstring& out, size_t capacity = 260) {
        std::wstring buffer(capacity, L'#');
        const bool found = SettingsStore::Read(name, defaultText, &buffer[0], capacity);
        const size_t end = buffer.find(L'\0');
        EXPECT_NE(std::wstring::npos, end) << "text not terminated inside the buffer";
        // Without a terminator end is npos and substr gives the whole buffer, so the garbage also
        // shows in the caller's comparison.
        out = buffer.substr(0, end);
        return found;
    }

    testing_support::SettingsKeyLock lock_;
    bool keyWasRemoved_ = false;   // false when a subkey of another component kept it
};

TEST_F(SettingsStoreTest, PrepareCreatesTheKeyAndAFirstReadFindsNothing) {
    if (!keyWasRemoved_) std::printf("note: the key could not be removed first (it has subkeys)\n");
    EXPECT_STREQ(kSettingsKeyPath, SettingsStore::KeyPath());
    EXPECT_TRUE(KeyExists());
    std::wstring text;
    EXPECT_FALSE(Read(L"LastProject", L"", text));
    EXPECT_EQ(L"", text);
    EXPECT_FALSE(Read(L"LastProject", nullptr, text));
    EXPECT_EQ(L"", text);
}

TEST_F(SettingsStoreTest, WrittenTextComesBackAsAStringValue) {
    SettingsStore::Write(L"LastProject", L"$/Docs");
    std::wstring text;
    EXPECT_TRUE(Read(L"LastProject", L"default", text));
    EXPECT_EQ(L"$/Docs", text);

    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_CURRENT_USER, kSettingsKeyPath, 0, KEY_READ, &key));
    DWORD type = 0, size = 0;
    EXPECT_EQ(ERROR_SUCCESS, RegQueryValueExW(key, L"LastProject", nullptr, &type, nullptr, &size));
    RegCloseKey(key);
    EXPECT_EQ(static_cast<DWORD>(REG_SZ), type);
    EXPECT_EQ(2u * (6u + 1u), size);   // the characters and the terminator

    SettingsStore::Write(L"LastProject", L"$/");
    EXPECT_TRUE(Read(L"LastProject", L"", text));
    EXPECT_EQ(L"$/", text);
}

TEST_F(SettingsStoreTest, LengthLimitOf259Characters) {
    struct Case { size_t length; bool found; };
    // 259 characters and the terminator just fill the 260 of Read's default capacity. From 260 on
    // the default must come back, not a cut text and not the text stored in the round before.
    const Case cases[] = {{1, true}, {258, true}, {259, true}, {260, false}, {261, false}, {1000, false}};
    for (const Case& c : cases) {
        const std::wstring stored(c.length, L'x');
        SettingsStore::Write(L"LastProject", stored.c_str());
        std::wstring text;
        EXPECT_EQ(c.found, Read(L"LastProject", L"$/default", text)) << c.length << " characters";
        EXPECT_EQ(c.found ? stored : std::wstring(L"$/default"), text) << c.length << " characters";
    }
}

TEST_F(SettingsStoreTest, StoredEmptyTextIsFound) {
    SettingsStore::Write(L"LastProject", L"");
    std::wstring text;
    EXPECT_TRUE(Read(L"LastProject", L"$/default", text));
    EXPECT_EQ(L"", text);
}

TEST_F(SettingsStoreTest, OtherRegistryTypesAreReadAsText) {
    const DWORD number = 0x00420041;   // the bytes 41 00 42 00: "AB"
    SetRaw(L"LastProject", REG_DWORD, &number, sizeof(number));
    std::wstring text;
    EXPECT_TRUE(Read(L"LastProject", L"", text));
    EXPECT_EQ(L"AB", text);

    // Two characters and no null, 4 bytes in all, so the terminator in the result has to come from
    // the reading side.
    const wchar_t unterminated[] = {L'H', L'i'};
    SetRaw(L"LastProject", REG_BINARY, unterminated, sizeof(unterminated));
    EXPECT_TRUE(Read(L"LastProject", L"", text));
    EXPECT_EQ(L"Hi", text);

    // The null written after "two" and the literal's own one form the double null that ends a
    // REG_MULTI_SZ; sizeof covers both, 9 characters.
    const wchar_t multi[] = L"one\0two\0";
    SetRaw(L"LastProject", REG_MULTI_SZ, multi, sizeof(multi));
    EXPECT_TRUE(Read(L"LastProject", L"", text));
    EXPECT_EQ(L"one", text);   // the text ends at the first null

    // The value exists but holds no bytes: that counts as found with empty text, and the default
    // is not used.
    SetRaw(L"LastProject", REG_BINARY, "", 0);
    EXPECT_TRUE(Read(L"LastProject", L"$/default", text));
    EXPECT_EQ(L"", text);
}

TEST_F(SettingsStoreTest, TextIsCutToTheCallersCapacityAndAlwaysTerminated) {
    SettingsStore::Write(L"LastProject", L"$/Docs");
    std::wstring text;
    // The capacity includes the terminator: 4 leaves room for three characters, 1 for none, and
    // both reads still count as found.
    EXPECT_TRUE(Read(L"LastProject", L"", text, 4));
    EXPECT_EQ(L"$/D", text);
    EXPECT_TRUE(Read(L"LastProject", L"", text, 1));
    EXPECT_EQ(L"", text);

    EXPECT_FALSE(Read(L"Missing", L"a long default", text, 5));
    EXPECT_EQ(L"a lo", text);
}

TEST_F(SettingsStoreTest, MissingKeyIsSilentAndAWriteCreatesItAgain) {
    if (!testing_support::DeleteSettingsKey()) GTEST_SKIP() << "the key has subkeys of another component";
    ASSERT_FALSE(KeyExists());
    std::wstring text;
    EXPECT_FALSE(Read(L"LastProject", L"$/default", text));
    EXPECT_EQ(L"$/default", text);

    // Prepare is not called again, so Write itself has to create the key.
    SettingsStore::Write(L"LastProject", L"$/Web");
    EXPECT_TRUE(KeyExists());
    EXPECT_TRUE(Read(L"LastProject", L"", text));
    EXPECT_EQ(L"$/Web", text);
}

TEST_F(SettingsStoreTest, ValuesAreKeptApartByName) {
    SettingsStore::Write(L"LastProject", L"$/A");
    SettingsStore::Write(L"Other", L"$/B");
    std::wstring text;
    EXPECT_TRUE(Read(L"LastProject", L"", text));
    EXPECT_EQ(L"$/A", text);
    EXPECT_TRUE(Read(L"Other", L"", text));
    EXPECT_EQ(L"$/B", text);
}

} // namespace

// Store files rewritten by hand, with their checksums made right, as seen
// through the server: a recursive Get fails with the store's damage status
// and a description naming the chunk; the host lives on, and nothing is
// written outside the working folder.
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "ServerTestSupport.h"
#include "server/store/Records.h"
#include "server/store/Store.h"

using namespace servertest;

namespace {

constexpr HRESULT kDamaged = static_cast<HRESULT>(0x8004D60DL);
constexpr long kRecursive = 0x20000;   // VSSFLAG_RECURSYES

using Records = std::map<store::ItemId, store::ItemRecord>;

// Rewrites the first chunk of item records (every record of the sample).
void Craft(const std::wstring& ini, const std::function<void(Records&)>& change)
{
    store::Database::Open(ini)->Checkpoint();   // every record into its chunk file
    const std::wstring chunk = ini.substr(0, ini.find_last_of(L'\\')) + L"\\data\\chunks\\000000";
    std::string file = ReadFileText(chunk);
    store::Bytes bytes(file.begin(), file.end());
    Records records;
    for (store::ItemRecord& r : store::DecodeChunk(store::UnframeRecord(store::RecordKind::Chunk, bytes, chunk), chunk))
        records[r.id] = r;
    change(records);
    std::vector<store::ItemRecord> out;
    for (auto& r : records) {
        std::stable_sort(r.second.children.begin(), r.second.children.end(), store::ChildBefore);
        out.push_back(r.second);
    }
    store::Bytes framed = store::FrameRecord(store::RecordKind::Chunk, store::EncodeChunk(out));
    WriteFileText(chunk, std::string(framed.begin(), framed.end()));
}

store::ItemRecord& Named(Records& records, const std::wstring& name)
{
    for (auto& r : records)
        if (r.second.name == name)
            return r.second;
    throw std::runtime_error("no such record in the sample");
}

TEST(ServerCrafted, ARecursiveGetOfACraftedStoreFailsAsDamage)
{
    const struct {
        const char* name;
        std::function<void(Records&)> craft;
    } cases[] = {
        {"$/Web lists itself",
         [](Records& r) {
             store::ItemRecord& web = Named(r, L"Web");
             web.children.push_back(store::ChildEntry{web.id, store::ItemType::Project, L"Web"});
         }},
        {"$/Web/Images lists $/Web",
         [](Records& r) {
             Named(r, L"Images").children.push_back(store::ChildEntry{Named(r, L"Web").id, store::ItemType::Project, L"Web"});
         }},
        {"the record of $/Web/a.txt renamed ..\\..\\x.txt", [](Records& r) { Named(r, L"a.txt").name = L"..\\..\\x.txt"; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SampleDatabase sample;
        Craft(sample.ini, c.craft);
        tk::ComPtr<IVSSDatabase> database = OpenDatabase(sample.ini, L"Alice", L"alice-pw");
        ASSERT_TRUE(database);
        tk::ComPtr<IVSSItem> web = Lookup(database.Get(), L"$/Web");   // Alice's working folder
        ASSERT_TRUE(web);
        BSTR local = nullptr;
        SetErrorInfo(0, nullptr);
        EXPECT_EQ(kDamaged, web->Get(&local, kRecursive));
        SysFreeString(local);
        PendingError error = TakeError();
        EXPECT_TRUE(error.present);
        EXPECT_NE(std::wstring::npos, error.description.find(L"chunks\\000000 is damaged")) << testing::PrintToString(error.description);
        EXPECT_FALSE(FileExists(sample.folder / L"x.txt"));
    }
}

} // namespace

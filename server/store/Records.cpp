// Encoding of the store's records.
#include "server/store/Records.h"
#include "server/store/Codec.h"
#include "server/store/Crypto.h"
#include "server/store/Names.h"

#include <windows.h>

#include <algorithm>

namespace store {

// Turns the store's records into bytes and back, and names the place where each lives. A whole
// record file gets a 12-byte frame that CheckFrame verifies before a decoder reads the payload;
// records inside a chunk and history entries carry a length and CRC-32 of their own, so that one
// can be judged apart from its neighbours. The bytes hold no field names, so an encoder and its
// decoder must go through the same fields in the same order. FoldName supplies the key that
// ignores case, and the binary searches of FindChild rely on child lists kept in ChildBefore
// order.
const wchar_t kMetaPath[] = L"meta";
const wchar_t kUsersPath[] = L"users";
const wchar_t kJournalPath[] = L"journal";
const wchar_t kWalPath[] = L"wal";
const wchar_t kCounterPath[] = L"shm";
const wchar_t kStagingPath[] = L"staging";
const wchar_t kLockPath[] = L"lock";

namespace {

constexpr std::uint8_t kMagic[3] = {'K', 'V', 'R'};

std::wstring Hex8(std::uint32_t v)
{
    // Eight digits and the final null: wsprintfW is told no buffer size, so the array must fit the
    // longest result. 0x1f gives 0000001f.
    wchar_t text[9];
    wsprintfW(text, L"%08lx", static_cast<unsigned long>(v));
    return text;
}

std::wstring Hex2(std::uint32_t v)
{
    wchar_t text[3];
    // The mask keeps the low byte, so 0x1234 gives 34; without it a larger id would print more
    // than two digits and overrun the array.
    wsprintfW(text, L"%02lx", static_cast<unsigned long>(v & 0xFF));
    return text;
}

} // namespace

// Folds every name it passes, so the cost grows with the table, and the first match wins. The
// pointer leads into `users` and goes stale once that vector grows or is replaced.
UserRecord* UserTable::Find(const std::wstring& name)
{
    std::wstring key = FoldName(name);
    for (UserRecord& u : users)
        if (FoldName(u.name) == key)
            return &u;
    return nullptr;
}

const UserRecord* UserTable::Find(const std::wstring& name) const
{
    // One search serves both forms: the other overload changes nothing, and its result becomes
    // const again on return.
    return const_cast<UserTable*>(this)->Find(name);
}

Bytes FrameRecord(RecordKind kind, const Bytes& payload)
{
    // Bytes 0 to 2 hold the magic, 3 the kind, 4 to 7 the payload length, 8 to 11 its CRC-32. The
    // checksum covers the payload alone; the kind is guarded by CheckFrame's comparison.
    Encoder e;
    e.Raw(kMagic, 3);
    e.U8(static_cast<std::uint8_t>(kind));
    e.U32(static_cast<std::uint32_t>(payload.size()));
    e.U32(Crc32(payload.data(), payload.size()));
    e.Raw(payload.data(), payload.size());
    return std::move(e.Data());
}

void CheckFrame(RecordKind kind, const Bytes& file, const std::wstring& where)
{
    // Comes first because the checks below read bytes 0 to 11 directly.
    if (file.size() < 12)
        throw StoreError(ErrorCode::Damaged, where + L" is damaged: the file is truncated.");
    if (file[0] != kMagic[0] || file[1] != kMagic[1] || file[2] != kMagic[2] || file[3] != static_cast<std::uint8_t>(kind))
        throw StoreError(ErrorCode::Damaged, where + L" is damaged: it is not a record of the expected kind.");
    Decoder d(file.data() + 4, 8, where);
    std::uint32_t length = d.U32();
    std::uint32_t crc = d.U32();
    // The size is at least 12 here, so the subtraction cannot wrap. A file of 112 bytes must
    // declare exactly 100, which also keeps the checksum below inside the buffer.
    if (file.size() - 12 != length)
        throw StoreError(ErrorCode::Damaged, where + L" is damaged: the file is truncated or has extra bytes.");
    if (Crc32(file.data() + 12, length) != crc)
        throw StoreError(ErrorCode::Damaged, where + L" is damaged: its checksum does not match.");
}

Bytes UnframeRecord(RecordKind kind, const Bytes& file, const std::wstring& where)
{
    CheckFrame(kind, file, where);
    return Bytes(file.begin() + 12, file.end());
}

Bytes EncodeMeta(const MetaRecord& r)
{
    Encoder e;
    e.U32(r.format);
    e.U64(r.seq);
    e.U32(r.nextId);
    e.U32(r.iterations);
    // Format 1 ends before these two fields. Writing them for such a record would leave bytes that
    // DecodeMeta does not read for that format.
    if (r.format >= kFormat) {
        e.U32(r.flags);
        e.U32(r.generation);
    }
    return std::move(e.Data());
}

MetaRecord DecodeMeta(const Bytes& p, const std::wstring& where)
{
    Decoder d(p.data(), p.size(), where);
    MetaRecord r;
    // Read first, because it decides which fields follow; an unknown format is refused before the
    // rest is interpreted.
    r.format = d.U32();
    if (r.format != kFormat && r.format != kFormat1)
        throw StoreError(ErrorCode::Damaged, where + L" has format " + std::to_wstring(r.format) +
                                                 L", which this server does not know.");
    r.seq = d.U64();
    r.nextId = d.U32();
    r.iterations = d.U32();
    // A format 1 record leaves flags and generation at their defaults of 0.
    if (r.format >= kFormat) {
        r.flags = d.U32();
        r.generation = d.U32();
    }
    d.ExpectEnd();
    return r;
}

Bytes EncodeItem(const ItemRecord& r)
{
    // Each list is preceded by its count. Children are written in the order they stand in, without
    // sorting, so the caller must already hold them in ChildBefore order.
    Encoder e;
    e.U32(r.id);
    e.U32(r.parent);
    e.U8(static_cast<std::uint8_t>(r.type));
    e.Str(r.name);
    e.U32(r.versionCount);
    e.U64(r.logBytes);
    e.Blob(r.latestBlob);
    e.U32(static_cast<std::uint32_t>(r.checkouts.size()));
    for (const CheckoutInfo& c : r.checkouts) {
        e.Str(c.user);
        e.Str(c.localPath);
        e.F64(c.date);
        e.Str(c.comment);
        e.I32(c.version);
    }
    e.U32(static_cast<std::uint32_t>(r.children.size()));
    for (const ChildEntry& c : r.children) {
        e.U32(c.id);
        e.U8(static_cast<std::uint8_t>(c.type));
        e.Str(c.name);
    }
    return std::move(e.Data());
}

// Every name a record holds passes the check of the calls that give names
// (the root's own is "$/"), so no name from a file leads a path astray.
static void CheckNames(const ItemRecord& r, const std::wstring& where)
{
    std::wstring problem;
    if (r.id == kRootId)
        problem = r.name == L"$/" ? std::wstring() : std::wstring(L"The root is not named $/.");
    else
        problem = NameProblem(r.name);
    // Stops at the first problem, so the error tells of one name; a bad name of the item itself
    // leaves the children unchecked.
    for (size_t i = 0; i < r.children.size() && problem.empty(); ++i)
        problem = NameProblem(r.children[i].name);
    if (!problem.empty())
        throw StoreError(ErrorCode::Damaged, where + L" is damaged: the record of item " + std::to_wstring(r.id) +
                                                 L" holds a name no item may have. " + problem);
}

static ItemType DecodeType(Decoder& d)
{
    // The byte is tested before the cast, so that no value other than 0 and 1 becomes an ItemType.
    std::uint8_t t = d.U8();
    if (t > 1)
        d.Bad();
    return static_cast<ItemType>(t);
}

ItemRecord DecodeItem(const Bytes& p, const std::wstring& where)
{
    return DecodeItem(p.data(), p.size(), where);
}

ItemRecord DecodeItem(const std::uint8_t* p, size_t size, const std::wstring& where)
{
    Decoder d(p, size, where);
    ItemRecord r;
    r.id = d.U32();
    r.parent = d.U32();
    r.type = DecodeType(d);
    r.name = d.Str();
    r.versionCount = d.U32();
    r.logBytes = d.U64();
    r.latestBlob = d.Blob();
    // 24 is the size of the smallest check-out: three empty strings at 4 bytes of length each, 8
    // for the date and 4 for the version. It must follow any change of the layout.
    std::uint32_t n = d.Count(24);
    r.checkouts.resize(n);
    for (CheckoutInfo& c : r.checkouts) {
        c.user = d.Str();
        c.localPath = d.Str();
        c.date = d.F64();
        c.comment = d.Str();
        c.version = d.I32();
    }
    // The smallest child is 9 bytes: 4 for the id, 1 for the type, 4 for the length of an empty
    // name.
    n = d.Count(9);
    r.children.resize(n);
    for (ChildEntry& c : r.children) {
        c.id = d.U32();
        c.type = DecodeType(d);
        c.name = d.Str();
    }
    d.ExpectEnd();
    // Waits for the whole record, since the check covers the children's names and its message
    // needs the id.
    CheckNames(r, where);
    return r;
}

Bytes EncodeChunk(const std::vector<ItemRecord>& items)
{
    // Each record with its own length and CRC-32, so that damage to one
    // leaves the others of the chunk readable.
    Encoder e;
    // Neither order nor number is checked here: the caller must pass at most kChunkItems records
    // with rising ids, or ChunkRecords will refuse the result.
    e.U32(static_cast<std::uint32_t>(items.size()));
    for (const ItemRecord& r : items) {
        Bytes one = EncodeItem(r);
        e.U32(static_cast<std::uint32_t>(one.size()));
        e.U32(Crc32(one.data(), one.size()));
        e.Raw(one.data(), one.size());
    }
    return std::move(e.Data());
}

namespace {

// Walks the payload by offset, checking each record's length and CRC before decoding it. With
// records of 50 and 30 bytes, `at` goes 4, 12, 62, 70, 100, and 100 must be the payload's size.
std::vector<ItemRecord> ChunkRecords(const std::uint8_t* p, size_t n, const std::wstring& where)
{
    Decoder d(p, n, where);
    std::uint32_t count = d.U32();
    if (count > kChunkItems)
        d.Bad();
    std::vector<ItemRecord> items;
    size_t at = 4;
    for (std::uint32_t i = 0; i < count; ++i) {
        // `at` never exceeds n, so this difference cannot wrap; comparing at + 8 with n would lose
        // that assurance for lengths near the limit.
        if (n - at < 8)
            d.Bad();
        Decoder h(p + at, 8, where);
        std::uint32_t length = h.U32();
        std::uint32_t crc = h.U32();
        at += 8;
        if (length > n - at)
            d.Bad();
        if (Crc32(p + at, length) != crc)
            d.Bad();
        ItemRecord r = DecodeItem(p + at, length, where);
        // Ids must rise strictly, which rules out duplicates as well as disorder.
        if (!items.empty() && r.id <= items.back().id)
            d.Bad();
        items.push_back(std::move(r));
        at += length;
    }
    if (at != n)
        d.Bad();
    return items;
}

} // namespace

std::vector<ItemRecord> DecodeChunk(const Bytes& p, const std::wstring& where)
{
    return ChunkRecords(p.data(), p.size(), where);
}

// Makes the same framing checks by false instead of an exception, and gives offsets into the whole
// file, frame included. After false, `spans` may hold the entries found so far, so the result must
// be tested before they are used.
bool IndexChunk(const Bytes& file, std::uint32_t chunk, std::vector<ChunkSpan>& spans)
{
    spans.clear();
    // 16 bytes are the 12 of the frame and the 4 of the record count.
    if (file.size() < 16 || file[0] != kMagic[0] || file[1] != kMagic[1] || file[2] != kMagic[2] ||
        file[3] != static_cast<std::uint8_t>(RecordKind::Chunk))
        return false;
    auto get32 = [&file](size_t at) {
        return std::uint32_t(file[at]) | std::uint32_t(file[at + 1]) << 8 | std::uint32_t(file[at + 2]) << 16 |
               std::uint32_t(file[at + 3]) << 24;
    };
    const size_t n = file.size();
    if (get32(4) != n - 12 || Crc32(file.data() + 12, n - 12) != get32(8))
        return false;
    const std::uint32_t count = get32(12);
    if (count > kChunkItems)
        return false;
    size_t at = 16;
    for (std::uint32_t i = 0; i < count; ++i) {
        // 8 bytes of length and CRC, plus the 4 of the id that opens each record.
        if (n - at < 12)
            return false;
        ChunkSpan s;
        s.length = get32(at);
        s.crc = get32(at + 4);
        s.at = at + 8;
        // At least 4 bytes, so that the id read next belongs to this record and not to its
        // neighbour.
        if (s.length < 4 || s.length > n - s.at)
            return false;
        s.id = get32(s.at);
        // The id must belong to the chunk asked for: chunk 2 holds ids 128 to 191, as 130 / 64 is
        // 2. The record's own CRC is merely noted here; DecodeChunkRecord compares it.
        if (s.id == 0 || ChunkOf(s.id) != chunk || (!spans.empty() && s.id <= spans.back().id))
            return false;
        spans.push_back(s);
        at = s.at + s.length;
    }
    return at == n;
}

// The span must come from IndexChunk on this same file, since its offset and length are used
// without another bounds check.
ItemRecord DecodeChunkRecord(const Bytes& file, const ChunkSpan& span, const std::wstring& where)
{
    if (Crc32(file.data() + span.at, span.length) != span.crc)
        Decoder(file.data(), 0, where).Bad();
    ItemRecord r = DecodeItem(file.data() + span.at, span.length, where);
    if (r.id != span.id)
        Decoder(file.data(), 0, where).Bad();
    return r;
}

// Tries the strict decoding first and falls back to record by record when that throws. `damage`
// then stays set even if every record is recovered, for instance when only the frame's checksum
// was wrong.
std::vector<ItemRecord> ReadChunkRecords(const Bytes& file, const std::wstring& where, std::wstring& damage)
{
    damage.clear();
    try {
        return DecodeChunk(UnframeRecord(RecordKind::Chunk, file, where), where);
    } catch (const StoreError& e) {
        damage = e.Text();
    }
    std::vector<ItemRecord> good;
    if (file.size() < 16 || file[0] != kMagic[0] || file[1] != kMagic[1] || file[2] != kMagic[2] ||
        file[3] != static_cast<std::uint8_t>(RecordKind::Chunk))
        return good;
    // Whatever records still pass their own checks, up to the first that
    // cannot be framed.
    const std::uint8_t* p = file.data() + 12;
    const size_t n = file.size() - 12;
    std::uint32_t count = Decoder(p, 4, where).U32();
    size_t at = 4;
    // The count may itself be damaged, so the loop is also held by the chunk limit and by the
    // bytes left.
    for (std::uint32_t i = 0; i < count && i < kChunkItems && n - at >= 8; ++i) {
        Decoder h(p + at, 8, where);
        std::uint32_t length = h.U32();
        std::uint32_t crc = h.U32();
        at += 8;
        // With a wrong length the start of the next record is unknown, so nothing after it can be
        // read.
        if (length > n - at)
            break;
        if (Crc32(p + at, length) == crc) {
            try {
                ItemRecord r = DecodeItem(p + at, length, where);
                // Keeps the result in rising order; of two records with one id the first is kept.
                if (good.empty() || r.id > good.back().id)
                    good.push_back(std::move(r));
            } catch (const StoreError&) {
            }
        }
        // Moves on past a record that failed too, so that the ones behind it are still tried.
        at += length;
    }
    return good;
}

Bytes EncodeUsers(const UserTable& t)
{
    Encoder e;
    e.U32(static_cast<std::uint32_t>(t.users.size()));
    for (const UserRecord& u : t.users) {
        e.Str(u.name);
        e.Blob(u.salt);
        e.U32(u.iterations);
        e.Blob(u.hash);
        e.U32(u.currentProject);
        e.U32(static_cast<std::uint32_t>(u.workingFolders.size()));
        for (const auto& w : u.workingFolders) {
            e.U32(w.first);
            e.Str(w.second);
        }
    }
    return std::move(e.Data());
}

UserTable DecodeUsers(const Bytes& p, const std::wstring& where)
{
    Decoder d(p.data(), p.size(), where);
    UserTable t;
    // The smallest user takes 24 bytes: six fields of 4, where an empty string or blob is just its
    // length.
    std::uint32_t n = d.Count(24);
    t.users.resize(n);
    for (UserRecord& u : t.users) {
        u.name = d.Str();
        u.salt = d.Blob();
        u.iterations = d.U32();
        u.hash = d.Blob();
        u.currentProject = d.U32();
        // 8 bytes are a project id and the length of an empty folder path.
        std::uint32_t w = d.Count(8);
        u.workingFolders.resize(w);
        for (auto& f : u.workingFolders) {
            f.first = d.U32();
            f.second = d.Str();
        }
    }
    d.ExpectEnd();
    return t;
}

Bytes EncodeVersionEntry(const VersionRecord& r, ItemId owner)
{
    // The payload is built apart because its length and CRC go in front of it.
    Encoder p;
    p.U32(r.number);
    p.Str(r.user);
    p.F64(r.date);
    p.Str(r.action);
    p.Str(r.label);
    p.Str(r.comment);
    p.Blob(r.blob);
    p.U64(r.size);
    p.U64(r.seq);
    // Left out for 0, so the entry keeps the shape without an owner that DecodeLog accepts at its
    // end.
    if (owner != 0)
        p.U32(owner);
    Encoder e;
    e.U32(static_cast<std::uint32_t>(p.Data().size()));
    e.U32(Crc32(p.Data().data(), p.Data().size()));
    e.Raw(p.Data().data(), p.Data().size());
    return std::move(e.Data());
}

// Gives the whole history or throws; an empty log gives an empty list.
std::vector<VersionRecord> DecodeLog(const Bytes& log, const std::wstring& where, ItemId owner)
{
    std::vector<VersionRecord> out;
    size_t pos = 0;
    while (pos < log.size()) {
        if (log.size() - pos < 8)
            throw StoreError(ErrorCode::Damaged, where + L" is damaged: a history entry is truncated.");
        Decoder h(log.data() + pos, 8, where);
        std::uint32_t length = h.U32();
        std::uint32_t crc = h.U32();
        pos += 8;
        if (length > log.size() - pos)
            throw StoreError(ErrorCode::Damaged, where + L" is damaged: a history entry is truncated.");
        if (Crc32(log.data() + pos, length) != crc)
            throw StoreError(ErrorCode::Damaged, where + L" is damaged: a history entry fails its checksum.");
        Decoder d(log.data() + pos, length, where);
        VersionRecord r;
        r.number = d.U32();
        r.user = d.Str();
        r.date = d.F64();
        r.action = d.Str();
        r.label = d.Str();
        r.comment = d.Str();
        r.blob = d.Blob();
        r.size = d.U64();
        r.seq = d.U64();
        // An entry that ends before the owner is taken for any item; one that names an owner must
        // name this one.
        if (!d.AtEnd() && d.U32() != owner)
            throw StoreError(ErrorCode::Damaged, where + L" is damaged: it holds the history of another item.");
        d.ExpectEnd();
        // Numbers run 1, 2, 3 without gaps, so version n stands at index n - 1, and the session
        // code indexes by that.
        if (r.number != out.size() + 1)
            throw StoreError(ErrorCode::Damaged, where + L" is damaged: its versions are out of sequence.");
        out.push_back(std::move(r));
        pos += length;
    }
    return out;
}

std::wstring ItemPath(ItemId id)
{
    // Item 0x1234 lives at items\34\00001234. The low byte picks the folder, which spreads
    // consecutive ids over 256 of them.
    return L"items\\" + Hex2(id) + L"\\" + Hex8(id);
}

std::wstring ChunkPath(std::uint32_t chunk)
{
    // Six digits are a minimum: a 32-bit number may need eight, and the array has room for them.
    wchar_t text[16];
    wsprintfW(text, L"%06lx", static_cast<unsigned long>(chunk));
    return std::wstring(L"chunks\\") + text;
}

std::wstring LogPath(ItemId id)
{
    return L"logs\\" + Hex2(id) + L"\\" + Hex8(id);
}

std::wstring BlobPath(const Bytes& hash)
{
    std::wstring hex = HexText(hash);
    // The hash must not be empty; its first two characters name the folder.
    return L"blobs\\" + hex.substr(0, 2) + L"\\" + hex;
}

std::wstring FoldName(const std::wstring& name)
{
    // LCMapStringW treats a source length of 0 as an error, so an empty name leaves here.
    if (name.empty())
        return name;
    std::wstring out(name);
    // Plain ASCII (most names) needs no table; the system's first case
    // mapping in a process loads its tables, which costs more than a lookup.
    bool ascii = true;
    for (wchar_t& c : out) {
        if (c >= 0x80) {
            ascii = false;
            break;
        }
        if (c >= L'a' && c <= L'z')
            c = static_cast<wchar_t>(c - L'a' + L'A');
    }
    if (ascii)
        return out;
    // Starts again from the name, because the loop may have changed the letters before the first
    // non-ASCII one.
    out = name;
    int n = LCMapStringW(LOCALE_INVARIANT, LCMAP_UPPERCASE, name.c_str(), static_cast<int>(name.size()), &out[0],
                         static_cast<int>(out.size()));
    // The call returns the characters written, 0 on failure. Anything but the full length falls
    // back to the in-place conversion, so the key is as long as the name. Stored child lists are
    // sorted by these keys: another mapping would make FindChild miss names.
    if (n != static_cast<int>(out.size())) {
        out = name;
        CharUpperBuffW(&out[0], static_cast<DWORD>(out.size()));
    }
    return out;
}

bool ChildBefore(const ChildEntry& a, const ChildEntry& b)
{
    if (a.type != b.type)
        return a.type == ItemType::Project;
    int c = FoldName(a.name).compare(FoldName(b.name));
    if (c != 0)
        return c < 0;
    // Names that differ in case alone still get a fixed order.
    return a.name < b.name;
}

// Needs the list in ChildBefore order. The result points into the vector and goes stale when that
// changes.
const ChildEntry* FindChild(const std::vector<ChildEntry>& children, const std::wstring& name)
{
    std::wstring key = FoldName(name);
    // Two sorted runs: projects, then files.
    auto firstFile = std::partition_point(children.begin(), children.end(),
                                          [](const ChildEntry& c) { return c.type == ItemType::Project; });
    auto search = [&](std::vector<ChildEntry>::const_iterator b, std::vector<ChildEntry>::const_iterator e) -> const ChildEntry* {
        // lower_bound stops at the first key not below the wanted one, which may be another name:
        // looking for B among A and C stops at C. Hence the comparison after it.
        auto it = std::lower_bound(b, e, key, [](const ChildEntry& c, const std::wstring& k) { return FoldName(c.name) < k; });
        if (it != e && FoldName(it->name) == key)
            return &*it;
        return nullptr;
    };
    if (const ChildEntry* p = search(children.begin(), firstFile))
        return p;
    return search(firstFile, children.end());
}

bool InsertChild(std::vector<ChildEntry>& children, const ChildEntry& child)
{
    // Searches both types, so a project and a file cannot share a name in one list.
    if (FindChild(children, child.name) != nullptr)
        return false;
    auto it = std::upper_bound(children.begin(), children.end(), child, ChildBefore);
    children.insert(it, child);
    return true;
}

} // namespace store

// Encoding and decoding of the log's frames.
#include "server/store/LogFormat.h"
#include "server/store/Crypto.h"
#include "server/store/Names.h"

#include <algorithm>

namespace store {

namespace {

// Frames of the log are turned into bytes and back here. A payload is built first, with
// EncodeEntryCount and then EncodeFrameEntry for each entry, and SealFrame puts the header before
// it; reading goes in the same order. A ChildAdded entry carries the bytes of EncodeChildAddition,
// which ApplyChildAddition lays over a project's record once decoded. The bytes do not name their
// fields, so each encoder and its decoder must keep the same order and widths.
constexpr size_t kChecked = 28;   // the header's bytes before its checksum

} // namespace

bool DecodeFrameHeader(const std::uint8_t* p, FrameHeader& header)
{
    // Only the magic is tested here; the other fields are as read until the caller compares them
    // and the checksum.
    if (!std::equal(kFrameMagic, kFrameMagic + 4, p))
        return false;
    header.generation = Get32(p + 4);
    header.offset = Get64(p + 8);
    header.seq = Get64(p + 16);
    header.length = Get32(p + 24);
    header.crc = Get32(p + 28);
    return true;
}

std::uint32_t FrameChecksum(const std::uint8_t* header, const std::uint8_t* payload, std::uint32_t length)
{
    // The header's last four bytes hold the checksum itself, so the sum goes from byte 27 straight
    // on to the payload.
    return Crc32Continue(Crc32(header, kChecked), payload, length);
}

Bytes SealFrame(std::uint32_t generation, std::uint64_t offset, std::uint64_t seq, const Bytes& payload)
{
    Encoder f;
    f.Raw(kFrameMagic, 4);
    f.U32(generation);
    f.U64(offset);
    f.U64(seq);
    f.U32(static_cast<std::uint32_t>(payload.size()));
    // Must come right after the length: the encoder then holds exactly the 4 + 4 + 8 + 8 + 4 = 28
    // bytes that kChecked covers.
    f.U32(Crc32Continue(Crc32(f.Data().data(), kChecked), payload.data(), payload.size()));
    f.Raw(payload.data(), payload.size());
    return std::move(f.Data());
}

Bytes EncodeChildAddition(const ChildAddition& a)
{
    Encoder e;
    e.U32(a.versions);
    e.U64(a.logBytes);
    e.U32(a.child.id);
    e.U8(static_cast<std::uint8_t>(a.child.type));
    e.Str(a.child.name);
    return std::move(e.Data());
}

ChildAddition DecodeChildAddition(const Bytes& bytes, const std::wstring& where)
{
    Decoder d(bytes.data(), bytes.size(), where);
    ChildAddition a;
    a.versions = d.U32();
    a.logBytes = d.U64();
    a.child.id = d.U32();
    const std::uint8_t type = d.U8();
    a.child.name = d.Str();
    d.ExpectEnd();
    // The type is kept as a plain byte until this test, before it is cast to ItemType.
    if (a.child.id == 0 || type > 1)
        d.Bad();
    a.child.type = static_cast<ItemType>(type);
    const std::wstring problem = NameProblem(a.child.name);
    if (!problem.empty())
        throw StoreError(ErrorCode::Damaged, where + L" is damaged: a commit adds a child with a name no item may have. " +
                                                 problem);
    return a;
}

void ApplyChildAddition(ItemRecord& project, const ChildAddition& a, const std::wstring& where)
{
    const std::wstring what = where + L" is damaged: a commit adds " + a.child.name + L" to item " +
                              std::to_wstring(project.id);
    if (project.type != ItemType::Project)
        throw StoreError(ErrorCode::Damaged, what + L", which is no project.");
    // With a record at version 5, an addition of version 5 or lower must be there already, 6 is
    // the next one, and 7 is refused below as a gap.
    if (a.versions <= project.versionCount) {
        // A record that has it already: a checkpoint that laid it into the
        // chunk file died before it switched the log.
        const ChildEntry* listed = FindChild(project.children, a.child.name);
        // The name is compared exactly as well, so an entry listed in another spelling does not
        // pass for this child.
        if (listed == nullptr || listed->id != a.child.id || listed->type != a.child.type || listed->name != a.child.name)
            throw StoreError(ErrorCode::Damaged, what + L" with a version it has, but does not list it.");
        return;
    }
    // The history must grow with the version: an equal or smaller logBytes is refused even when
    // the version number fits.
    if (a.child.id == project.id || a.versions != project.versionCount + 1 || a.logBytes <= project.logBytes)
        throw StoreError(ErrorCode::Damaged, what + L" with a version that does not follow its last.");
    if (!InsertChild(project.children, a.child))
        throw StoreError(ErrorCode::Damaged, what + L", which lists that name already.");
    // Set only once the child is in, so a refused addition leaves both numbers as they were, and a
    // repeated one is recognised above.
    project.versionCount = a.versions;
    project.logBytes = a.logBytes;
}

void EncodeEntryCount(Encoder& payload, std::uint32_t count)
{
    payload.U32(count);
}

void EncodeFrameEntry(Encoder& payload, FrameEntryKind kind, const std::wstring& path, std::uint64_t offset,
                      const Bytes& bytes)
{
    payload.U8(static_cast<std::uint8_t>(kind));
    payload.Str(path);
    payload.U64(offset);
    payload.Blob(bytes);
}

std::uint32_t DecodeEntryCount(Decoder& payload)
{
    // An entry takes at least 17 bytes, so a count of 10 needs 170 bytes after it; a damaged count
    // can be refused before entries are read.
    return payload.Count(kFrameEntryMinSize);
}

FrameEntry DecodeFrameEntry(Decoder& payload)
{
    FrameEntry e;
    // A byte that is none of the listed kinds keeps its value through the cast, so whoever applies
    // the entry must handle that case.
    e.kind = static_cast<FrameEntryKind>(payload.U8());
    e.path = payload.Str();
    e.offset = payload.U64();
    e.bytes = payload.Blob();
    return e;
}

} // namespace store

/*
 * Reads a file into memory, decides how its bytes are to be decoded and cuts the text into lines.
 * ReadTextFile loads the bytes and hands them to DecodeText, which tries byte-order marks, then a
 * NUL test, then strict UTF-8, then the code page, and ends in SplitLines. Contents found not to
 * be text leave with no text or lines, and ReadTextFile then adds a hash to compare them by.
 */
#include "diff/TextFile.h"

#include <climits>
#include <cstring>

#include "diff/ContentHash.h"

namespace diff {

namespace {

// Larger files are refused rather than held twice (bytes and text) in a
// 32-bit process.
constexpr std::uint64_t kLargestFile = 256ull * 1024 * 1024;

// The bytes 41 00 give 0x0041 in little-endian order and 0x4100 in big-endian order. Surrogates
// are passed through unchecked.
void DecodeUtf16(const std::uint8_t* bytes, size_t count, bool bigEndian, std::wstring& text) {
    const size_t units = count / 2;
    text.resize(units + (count & 1));
    for (size_t i = 0; i < units; ++i) {
        const std::uint8_t first = bytes[2 * i], second = bytes[2 * i + 1];
        text[i] = static_cast<wchar_t>(bigEndian ? (first << 8) | second : (second << 8) | first);
    }
    if (count & 1) text[units] = 0xFFFD;   // a dangling last byte
}

// False when `strict` and the bytes are not valid in `codePage`.
bool DecodeMultiByte(UINT codePage, bool strict, const std::uint8_t* bytes, size_t count, std::wstring& text) {
    text.clear();
    // MultiByteToWideChar fails on a length of 0, so empty input is answered here as valid.
    if (count == 0) return true;
    if (count > INT_MAX) return false;
    const char* source = reinterpret_cast<const char*>(bytes);
    const DWORD flags = strict ? MB_ERR_INVALID_CHARS : 0;
    // The first call only measures; the second fills a buffer of exactly that length.
    const int length = MultiByteToWideChar(codePage, flags, source, static_cast<int>(count), nullptr, 0);
    if (length <= 0) return false;
    text.resize(static_cast<size_t>(length));
    return MultiByteToWideChar(codePage, flags, source, static_cast<int>(count), &text[0], length) == length;
}

} // namespace

void DecodeText(const std::uint8_t* bytes, size_t count, TextFile& file) {
    file.binary = false;
    file.text.clear();
    file.lines.clear();
    // Marks are tested before the NUL search, because ordinary UTF-16 text is full of zero bytes
    // and would be taken for binary.
    if (count >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
        file.encoding = Encoding::Utf8WithMark;
        DecodeMultiByte(CP_UTF8, false, bytes + 3, count - 3, file.text);
    } else if (count >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
        file.encoding = Encoding::Utf16Le;
        DecodeUtf16(bytes + 2, count - 2, false, file.text);
    } else if (count >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF) {
        file.encoding = Encoding::Utf16Be;
        DecodeUtf16(bytes + 2, count - 2, true, file.text);
    } else if (count > 0 && std::memchr(bytes, 0, count) != nullptr) {
        file.binary = true;
        // The encoding is not set on this path and has no meaning for binary contents.
        return;
    } else if (DecodeMultiByte(CP_UTF8, true, bytes, count, file.text)) {
        file.encoding = Encoding::Utf8;
    } else {
        file.encoding = Encoding::CodePage;
        DecodeMultiByte(CP_ACP, false, bytes, count, file.text);
    }
    // Catches what the byte search above did not see: a NUL character in UTF-16, or one after a
    // UTF-8 mark.
    if (file.text.find(L'\0') != std::wstring::npos) {
        file.binary = true;
        file.text.clear();
        return;
    }
    SplitLines(file);
}

// "a", CRLF, "b" gives a line at 0 of length 1 and a line at 3 of length 1 without an end. A line
// end at the very end of the text starts no further line, and empty text has no lines.
void SplitLines(TextFile& file) {
    file.lines.clear();
    const wchar_t* text = file.text.data();
    const size_t length = file.text.size();
    size_t start = 0;
    for (size_t i = 0; i < length; ++i) {
        const wchar_t c = text[i];
        if (c != L'\n' && c != L'\r') continue;
        LineEnd end = LineEnd::Lf;
        if (c == L'\r') end = (i + 1 < length && text[i + 1] == L'\n') ? LineEnd::CrLf : LineEnd::Cr;
        file.lines.push_back(Line{static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(i - start), end});
        // Steps over the LF of a pair, which would otherwise count as an empty line of its own.
        if (end == LineEnd::CrLf) ++i;
        start = i + 1;
    }
    if (start < length)
        file.lines.push_back(
            Line{static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(length - start), LineEnd::None});
}

HRESULT ReadTextFile(const std::wstring& path, TextFile& file, bool hashText) {
    file = TextFile();
    // Full sharing lets other programs keep the file open, write to it or delete it during the
    // read.
    HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return HRESULT_FROM_WIN32(GetLastError());
    LARGE_INTEGER size = {};
    if (!GetFileSizeEx(handle, &size)) {
        // Taken before CloseHandle, which may change the last error.
        const DWORD error = GetLastError();
        CloseHandle(handle);
        return HRESULT_FROM_WIN32(error);
    }
    if (static_cast<std::uint64_t>(size.QuadPart) > kLargestFile) {
        CloseHandle(handle);
        return HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE);
    }
    std::vector<std::uint8_t> bytes(static_cast<size_t>(size.QuadPart));
    size_t done = 0;
    while (done < bytes.size()) {
        DWORD read = 0;
        // Reads at most 16 MiB a call: a 40 MiB file takes pieces of 16, 16 and 8.
        const DWORD want = static_cast<DWORD>(bytes.size() - done > (1u << 24) ? (1u << 24) : bytes.size() - done);
        if (!ReadFile(handle, bytes.data() + done, want, &read, nullptr)) {
            const DWORD error = GetLastError();
            CloseHandle(handle);
            return HRESULT_FROM_WIN32(error);
        }
        if (read == 0) break;   // the file shrank while read
        done += read;
    }
    CloseHandle(handle);
    // Keeps only the bytes that were read, so size, text and hash all describe the same contents.
    // Growth past the first measured size is not picked up.
    bytes.resize(done);
    file.size = done;
    DecodeText(bytes.data(), bytes.size(), file);
    // CompareSides relies on the hash for binary contents, so it is made even when not asked for.
    // If hashing fails, the error is returned with the file already decoded.
    if (file.binary || hashText) return Sha256Hex(bytes.data(), bytes.size(), file.sha256);
    return S_OK;
}

} // namespace diff

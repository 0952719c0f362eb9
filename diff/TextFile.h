#pragma once
// A file's contents as the Differences window reads them: decoded text cut
// into lines, or, for contents that are not text, only their size and hash.
//
// Each side is decoded on its own: a UTF-8 byte-order mark gives UTF-8, FF FE
// UTF-16 LE and FE FF UTF-16 BE; without a mark, contents that are valid UTF-8
// are UTF-8 and the rest are in the system's code page (CP_ACP). Contents with
// a NUL byte outside UTF-16, or a NUL character inside it, are not text.
// Lines end in CRLF, LF or CR; the last line may have no end. The text keeps
// the line ends, so a line's ending can be compared or left out.
#include <windows.h>
#include <cstdint>
#include <string>
#include <vector>

namespace diff {

enum class Encoding { Utf8, Utf8WithMark, Utf16Le, Utf16Be, CodePage };

enum class LineEnd : std::uint8_t { None, CrLf, Lf, Cr };

struct Line {
    std::uint32_t start;    // in TextFile::text
    std::uint32_t length;   // without the line end
    LineEnd end;
};

inline std::uint32_t LineEndLength(LineEnd end) noexcept {
    return end == LineEnd::CrLf ? 2 : end == LineEnd::None ? 0 : 1;
}

struct TextFile {
    std::uint64_t size = 0;         // bytes on disk
    bool binary = false;
    std::wstring sha256;            // 64 hex digits, or empty when not made
    Encoding encoding = Encoding::Utf8;
    std::wstring text;              // the decoded text, line ends included
    std::vector<Line> lines;
};

// Decodes `bytes` (no hash is made here).
void DecodeText(const std::uint8_t* bytes, size_t count, TextFile& file);

// Cuts `file.text` into `file.lines`.
void SplitLines(TextFile& file);

// Reads and decodes the file at `path`. The hash is made when the contents
// are not text, or always with `hashText`.
HRESULT ReadTextFile(const std::wstring& path, TextFile& file, bool hashText = false);

} // namespace diff

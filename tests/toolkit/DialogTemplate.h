/*
 * Assembles a dialog template in one growing array of WORDs: header, menu and class words, title,
 * font, then the controls. The constructor writes everything up to the font, and each Add appends
 * one control and raises the control count in the header, so the array is a complete template
 * after every call. Places in the array are kept as offsets, not pointers, because growth can move
 * the storage.
 */
#pragma once
// Builds dialog templates in memory for the toolkit tests.
#include <windows.h>
#include <cwchar>
#include <vector>

class DialogTemplate {
public:
    DialogTemplate(DWORD style, short cx, short cy, const wchar_t* title) {
        Align();
        const size_t at = words_.size();
        words_.resize(at + sizeof(DLGTEMPLATE) / sizeof(WORD));
        header_ = at;
        DLGTEMPLATE t = {};
        // DS_SETFONT is forced because a point size and a face name are always written below;
        // without the flag the system would not expect them there.
        t.style = style | DS_SETFONT;
        t.cx = cx;
        t.cy = cy;
        Store(at, t);
        words_.push_back(0);         // no menu
        words_.push_back(0);         // default class
        Text(title);
        words_.push_back(8);         // point size
        Text(L"MS Shell Dlg");
    }

    // Control with a predefined class (0x80 button, 0x81 edit, 0x82 static).
    DialogTemplate& Add(WORD atom, int id, DWORD style, short x, short y, short cx, short cy,
                        const wchar_t* text = L"") {
        Item(id, style, x, y, cx, cy);
        words_.push_back(0xFFFF);
        words_.push_back(atom);
        Finish(text);
        return *this;
    }
    DialogTemplate& Add(const wchar_t* className, int id, DWORD style, short x, short y, short cx, short cy) {
        Item(id, style, x, y, cx, cy);
        Text(className);
        Finish(L"");
        return *this;
    }
    // The pointer leads into the vector, so it holds only while this object lives and until the
    // next Add, which may reallocate.
    const DLGTEMPLATE* Get() const { return reinterpret_cast<const DLGTEMPLATE*>(words_.data() + header_); }

private:
    template <class T>
    void Store(size_t at, const T& value) { memcpy(&words_[at], &value, sizeof(value)); }
    // Pads with zero words up to a DWORD boundary: 13 words are 26 bytes, so one word is added.
    void Align() { while ((words_.size() * sizeof(WORD)) % sizeof(DWORD)) words_.push_back(0); }
    void Text(const wchar_t* s) { while (*s) words_.push_back(static_cast<WORD>(*s++)); words_.push_back(0); }
    void Item(int id, DWORD style, short x, short y, short cx, short cy) {
        // Each item has to start on a DWORD boundary, and the strings before it can end on an odd
        // word.
        Align();
        DLGITEMTEMPLATE item = {};
        item.style = style | WS_CHILD | WS_VISIBLE;
        item.x = x; item.y = y; item.cx = cx; item.cy = cy;
        item.id = static_cast<WORD>(id);
        const size_t at = words_.size();
        words_.resize(at + sizeof(DLGITEMTEMPLATE) / sizeof(WORD));
        Store(at, item);
        DLGTEMPLATE t;
        // The count is raised in a local copy and stored back, as the array itself holds plain
        // words.
        memcpy(&t, &words_[header_], sizeof(t));
        ++t.cdit;
        Store(header_, t);
    }
    void Finish(const wchar_t* text) {
        Text(text);
        words_.push_back(0);         // no creation data
    }
    // DWORD storage keeps the template DWORD-aligned as the system needs.
    std::vector<WORD> words_;
    size_t header_ = 0;
};

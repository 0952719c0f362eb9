#pragma once
// Window and dialog classes with ordered message tables.
//
// A class declares one table:
//
//   TK_BEGIN_MESSAGE_TABLE(MainDialog)
//       TK_ON_MESSAGE(WM_SIZE, OnSize)               // LRESULT OnSize(const tk::Message&, bool& handled)
//       TK_ON_COMMAND(1046, OnLogin)                 // void OnLogin()
//       TK_ON_COMMAND_RANGE(1, 7, OnEnd)             // void OnEnd(UINT id)
//       TK_ON_NOTIFY(1005, TVN_SELCHANGEDW, OnSel)   // LRESULT OnSel(NMHDR*, bool& handled)
//       TK_ON_NOTIFY_CODE(TVN_ITEMEXPANDINGW, OnX)   // any sender (a view's reflected OCM_NOTIFY)
//       TK_REFLECT_NOTIFICATIONS()                    // pass back to the child control
//   TK_END_MESSAGE_TABLE()
//
// Routes are tested in order; the first that handles the message wins. A
// handler that sets handled = false lets the search go on. Commands match on
// the id, from a menu or an accelerator with any code and from a control only
// on BN_CLICKED. In a view (a subclassed control) TK_ON_NOTIFY_CODE and
// TK_ON_REFLECTED_COMMAND match the reflected forms (OCM_NOTIFY, OCM_COMMAND).
//
// No C++ exception ever unwinds through the system's frames: the static window
// procedures catch everything, record it (toolkit/Escapes.h) and treat the
// message as unhandled.
#include <windows.h>
#include <commctrl.h>
#include "toolkit/String.h"

namespace tk {

constexpr UINT kReflectBase = 0x2000;   // OCM_BASE: reflected message = message + 0x2000

struct Message {
    HWND window;
    UINT id;
    WPARAM wParam;
    LPARAM lParam;
};

enum class RouteKind { Message, Command, CommandRange, Notify, NotifyCode, ReflectedCommand, Reflect };

template <class T>
struct Route {
    RouteKind kind;
    UINT message;     // Message
    UINT first;       // command id, first of a range, or notifying control id
    UINT last;        // last of a command range
    int code;         // notification code
    LRESULT (*invoke)(T& self, const Message& m, bool& handled);
};

// Window base: owns nothing of the HWND's lifetime, only the association.
class Window {
public:
    Window() noexcept = default;
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;
    virtual ~Window();

    HWND Handle() const noexcept { return hwnd_; }
    HWND Item(int id) const noexcept { return GetDlgItem(hwnd_, id); }
    void EnableItem(int id, bool enable) const noexcept { EnableWindow(Item(id), enable ? TRUE : FALSE); }
    bool IsItemEnabled(int id) const noexcept { return IsWindowEnabled(Item(id)) != FALSE; }

    // The table of the concrete class; returns true when handled.
    virtual bool ProcessMessage(const Message& m, LRESULT& result);

protected:
    HWND hwnd_ = nullptr;
    friend class WindowAccess;
};

// Pass back: sends a message that arrived on a child's behalf to that child as
// message + 0x2000 and gives the child's answer. Only messages whose source is
// a real child of `parent` are reflected; gives false for everything else.
bool ReflectToChild(HWND parent, const Message& m, LRESULT& result);

// A dialog from a template of the module (Module::Instance()). The object is
// bound at WM_INITDIALOG (nothing earlier reaches the table) and let go at
// WM_NCDESTROY, before that last message is dispatched.
class Dialog : public Window {
public:
    explicit Dialog(UINT templateId) noexcept : templateId_(templateId) {}
    ~Dialog() override;

    // Modal run; gives the end code, or -1 when the window cannot be created.
    INT_PTR RunModal(HWND owner);
    // Modeless: gives the window, or null.
    HWND Create(HWND owner);
    // Ends a modal run with `code`; destroys a modeless dialog.
    void End(INT_PTR code);
    UINT TemplateId() const noexcept { return templateId_; }

protected:
    // A dialog from an in-memory template (kept by the caller for the run).
    explicit Dialog(const DLGTEMPLATE* dialogTemplate) noexcept : templateId_(0), template_(dialogTemplate) {}

private:
    static INT_PTR CALLBACK DialogProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    UINT templateId_;
    const DLGTEMPLATE* template_ = nullptr;
    bool modal_ = false;
};

// A view over an existing control: subclasses it so that the control's own
// messages, and the reflected notifications its parent passes back, reach the
// table first; the rest goes to the control's default processing.
class ControlView : public Window {
public:
    ControlView() noexcept = default;
    ~ControlView() override;
    bool Subclass(HWND control);     // false when already bound, null, or the control's user data is taken
    void Unsubclass() noexcept;
private:
    // A classic window-procedure subclass: comctl32's SetWindowSubclass looks
    // its chain up through a window property on every message, which under
    // Wine is a server round trip (about 70 us a message; a 10,000-node fill
    // pays it tens of thousands of times). The link lives in the control's
    // GWLP_USERDATA.
    struct Link;
    static LRESULT CALLBACK ViewProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    Link* link_ = nullptr;
};

// A window of a class the program registers itself (a custom-painted pane, a
// top-level window built in code). The object is bound at WM_NCCREATE, from
// the creation parameter, and let go at WM_NCDESTROY before that last message
// is dispatched, so a handler there may delete it. What the table leaves goes
// to DefWindowProcW.
class ClassWindow : public Window {
public:
    ClassWindow() noexcept = default;
    ~ClassWindow() override;   // destroys a window that is still there

    // Registers `className` with this procedure in the module, once; true
    // when registered now or before.
    static bool Register(const wchar_t* className, UINT classStyle, HCURSOR cursor, HBRUSH background);
    // Gives the window, or null (one window per object).
    HWND Create(const wchar_t* className, const wchar_t* title, DWORD style, DWORD exStyle, const RECT& bounds,
                HWND parent, UINT childId = 0);

private:
    static LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
};

template <class T>
bool Dispatch(T& self, const Route<T>* routes, size_t count, const Message& m, LRESULT& result) {
    for (size_t i = 0; i < count; ++i) {
        const Route<T>& r = routes[i];
        bool match = false;
        const UINT commandId = LOWORD(m.wParam);
        // A command from a menu or an accelerator (no control), or a button's
        // click; another notification of a control with that id (an edit's
        // EN_CHANGE) is no command.
        const bool command = m.id == WM_COMMAND && (m.lParam == 0 || HIWORD(m.wParam) == BN_CLICKED);
        switch (r.kind) {
        case RouteKind::Message:      match = m.id == r.message; break;
        case RouteKind::Command:      match = command && commandId == r.first; break;
        case RouteKind::CommandRange: match = command && commandId >= r.first && commandId <= r.last; break;
        case RouteKind::ReflectedCommand: match = m.id == kReflectBase + WM_COMMAND && commandId == r.first; break;
        case RouteKind::Notify: {
            const NMHDR* h = reinterpret_cast<const NMHDR*>(m.lParam);
            match = m.id == WM_NOTIFY && h && h->idFrom == r.first && static_cast<int>(h->code) == r.code;
            break;
        }
        case RouteKind::NotifyCode: {
            const NMHDR* h = reinterpret_cast<const NMHDR*>(m.lParam);
            match = (m.id == kReflectBase + WM_NOTIFY || m.id == WM_NOTIFY) && h && static_cast<int>(h->code) == r.code;
            break;
        }
        case RouteKind::Reflect:
            if (ReflectToChild(m.window, m, result)) return true;
            break;
        }
        if (!match) continue;
        bool handled = true;
        LRESULT value = r.invoke(self, m, handled);
        if (handled) { result = value; return true; }
    }
    return false;
}

} // namespace tk

#define TK_BEGIN_MESSAGE_TABLE(Class)                                              \
    bool ProcessMessage(const ::tk::Message& tkMessage_, LRESULT& tkResult_) override { \
        using TkSelf_ = Class;                                                     \
        static const ::tk::Route<TkSelf_> tkRoutes_[] = {

#define TK_END_MESSAGE_TABLE()                                                     \
        };                                                                         \
        return ::tk::Dispatch(*this, tkRoutes_, sizeof(tkRoutes_) / sizeof(tkRoutes_[0]), \
                              tkMessage_, tkResult_);                              \
    }

#define TK_ON_MESSAGE(msg, fn)                                                     \
    { ::tk::RouteKind::Message, (msg), 0, 0, 0,                                    \
      [](TkSelf_& s, const ::tk::Message& m, bool& h) -> LRESULT { return s.fn(m, h); } },

#define TK_ON_COMMAND(id, fn)                                                      \
    { ::tk::RouteKind::Command, 0, (id), (id), 0,                                  \
      [](TkSelf_& s, const ::tk::Message&, bool&) -> LRESULT { s.fn(); return 0; } },

#define TK_ON_COMMAND_RANGE(first, last, fn)                                       \
    { ::tk::RouteKind::CommandRange, 0, (first), (last), 0,                        \
      [](TkSelf_& s, const ::tk::Message& m, bool&) -> LRESULT { s.fn(LOWORD(m.wParam)); return 0; } },

#define TK_ON_REFLECTED_COMMAND(id, fn)                                            \
    { ::tk::RouteKind::ReflectedCommand, 0, (id), (id), 0,                         \
      [](TkSelf_& s, const ::tk::Message&, bool&) -> LRESULT { s.fn(); return 0; } },

#define TK_ON_NOTIFY(id, notifyCode, fn)                                           \
    { ::tk::RouteKind::Notify, 0, (id), 0, static_cast<int>(notifyCode),                         \
      [](TkSelf_& s, const ::tk::Message& m, bool& h) -> LRESULT {                 \
          return s.fn(reinterpret_cast<NMHDR*>(m.lParam), h); } },

#define TK_ON_NOTIFY_CODE(notifyCode, fn)                                          \
    { ::tk::RouteKind::NotifyCode, 0, 0, 0, static_cast<int>(notifyCode),                        \
      [](TkSelf_& s, const ::tk::Message& m, bool& h) -> LRESULT {                 \
          return s.fn(reinterpret_cast<NMHDR*>(m.lParam), h); } },

#define TK_REFLECT_NOTIFICATIONS()                                                 \
    { ::tk::RouteKind::Reflect, 0, 0, 0, 0, nullptr },

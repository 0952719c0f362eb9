#include "toolkit/Window.h"
#include "toolkit/Error.h"
#include "toolkit/Escapes.h"
#include "toolkit/Module.h"
#include <new>

namespace tk {

namespace {

// Runs the table of `window` behind the exception firewall: whatever a
// handler raises is recorded (Escapes) and the message counts as unhandled.
bool ProcessGuarded(Window& window, const Message& m, LRESULT& result) noexcept {
    const HandlingMessage handling(m.id);
    try {
        return window.ProcessMessage(m, result);
    } catch (...) {
        Escapes::RecordCurrent();
    }
    result = 0;
    return false;
}

// Messages whose result a dialog procedure returns itself rather than
// through DWLP_MSGRESULT.
bool ReturnsResultDirectly(UINT msg) noexcept {
    switch (msg) {
    case WM_INITDIALOG:
    case WM_CTLCOLORMSGBOX: case WM_CTLCOLOREDIT: case WM_CTLCOLORLISTBOX: case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG: case WM_CTLCOLORSCROLLBAR: case WM_CTLCOLORSTATIC:
    case WM_COMPAREITEM: case WM_VKEYTOITEM: case WM_CHARTOITEM: case WM_QUERYDRAGICON:
        return true;
    default:
        return false;
    }
}

// The control on whose behalf the system sent `m` to its parent, or null.
HWND SourceControl(HWND parent, const Message& m) noexcept {
    switch (m.id) {
    case WM_COMMAND:
        return reinterpret_cast<HWND>(m.lParam);            // null for menus and accelerators
    case WM_NOTIFY: {
        const NMHDR* h = reinterpret_cast<const NMHDR*>(m.lParam);
        return h ? h->hwndFrom : nullptr;
    }
    case WM_DRAWITEM: {
        const DRAWITEMSTRUCT* d = reinterpret_cast<const DRAWITEMSTRUCT*>(m.lParam);
        return d && d->CtlType != ODT_MENU ? d->hwndItem : nullptr;
    }
    case WM_MEASUREITEM: {
        const MEASUREITEMSTRUCT* mi = reinterpret_cast<const MEASUREITEMSTRUCT*>(m.lParam);
        return mi && mi->CtlType != ODT_MENU ? GetDlgItem(parent, static_cast<int>(mi->CtlID)) : nullptr;
    }
    case WM_COMPAREITEM: {
        const COMPAREITEMSTRUCT* c = reinterpret_cast<const COMPAREITEMSTRUCT*>(m.lParam);
        return c && c->CtlType != ODT_MENU ? c->hwndItem : nullptr;
    }
    case WM_DELETEITEM: {
        const DELETEITEMSTRUCT* d = reinterpret_cast<const DELETEITEMSTRUCT*>(m.lParam);
        return d && d->CtlType != ODT_MENU ? d->hwndItem : nullptr;
    }
    case WM_VKEYTOITEM: case WM_CHARTOITEM:
    case WM_HSCROLL: case WM_VSCROLL:
    case WM_CTLCOLOREDIT: case WM_CTLCOLORLISTBOX: case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG: case WM_CTLCOLORSCROLLBAR: case WM_CTLCOLORSTATIC:
        return reinterpret_cast<HWND>(m.lParam);
    default:
        return nullptr;
    }
}

} // namespace

Window::~Window() = default;

bool Window::ProcessMessage(const Message&, LRESULT&) {
    return false;
}

bool ReflectToChild(HWND parent, const Message& m, LRESULT& result) {
    if (!parent || m.id >= kReflectBase) return false;
    HWND child = SourceControl(parent, m);
    // Only a real, direct child: a forged or foreign source is not followed,
    // and a window never reflects to itself.
    if (!child || child == parent || !IsWindow(child) || GetAncestor(child, GA_PARENT) != parent)
        return false;
    result = SendMessageW(child, kReflectBase + m.id, m.wParam, m.lParam);
    return true;
}

Dialog::~Dialog() {
    if (hwnd_ && IsWindow(hwnd_)) {
        // The window outlives its object: cut the link so no message reaches
        // a destroyed object, and take a modeless window down with it.
        HWND hwnd = hwnd_;
        hwnd_ = nullptr;
        SetWindowLongPtrW(hwnd, DWLP_USER, 0);
        if (!modal_) DestroyWindow(hwnd);
    }
}

INT_PTR Dialog::RunModal(HWND owner) {
    if (hwnd_) return -1;                 // one window per object
    modal_ = true;
    const LPARAM self = reinterpret_cast<LPARAM>(this);
    if (template_)
        return DialogBoxIndirectParamW(Module::Instance(), template_, owner, DialogProc, self);
    return DialogBoxParamW(Module::Instance(), MAKEINTRESOURCEW(templateId_), owner, DialogProc, self);
}

HWND Dialog::Create(HWND owner) {
    if (hwnd_) return nullptr;            // one window per object
    modal_ = false;
    const LPARAM self = reinterpret_cast<LPARAM>(this);
    if (template_)
        return CreateDialogIndirectParamW(Module::Instance(), template_, owner, DialogProc, self);
    return CreateDialogParamW(Module::Instance(), MAKEINTRESOURCEW(templateId_), owner, DialogProc, self);
}

void Dialog::End(INT_PTR code) {
    if (!hwnd_) return;
    if (modal_) EndDialog(hwnd_, code);
    else DestroyWindow(hwnd_);
}

INT_PTR CALLBACK Dialog::DialogProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    Dialog* self;
    if (msg == WM_INITDIALOG) {
        self = reinterpret_cast<Dialog*>(lParam);
        SetWindowLongPtrW(hwnd, DWLP_USER, lParam);
        if (self) self->hwnd_ = hwnd;
    } else {
        self = reinterpret_cast<Dialog*>(GetWindowLongPtrW(hwnd, DWLP_USER));
    }
    if (!self) return FALSE;     // before WM_INITDIALOG, or after the object let go

    if (msg == WM_NCDESTROY) {
        // The last message: unlink first, so that a handler may let go of
        // (even delete) the object.
        SetWindowLongPtrW(hwnd, DWLP_USER, 0);
        self->hwnd_ = nullptr;
    }
    const Message m = {hwnd, msg, wParam, lParam};
    LRESULT result = 0;
    const bool handled = ProcessGuarded(*self, m, result);
    if (!handled) return msg == WM_INITDIALOG ? TRUE : FALSE;
    if (ReturnsResultDirectly(msg)) return static_cast<INT_PTR>(result);
    SetWindowLongPtrW(hwnd, DWLP_MSGRESULT, result);
    return TRUE;
}

// Owned by the view while it is bound. When something else has subclassed the
// control on top of the view, the view cannot take its procedure out of the
// chain; it then leaves the link behind with no view, so messages still reach
// the control's own procedure, and the control frees the link when it is destroyed.
struct ControlView::Link {
    ControlView* view;
    WNDPROC previous;
};

ControlView::~ControlView() {
    Unsubclass();
}

bool ControlView::Subclass(HWND control) {
    if (hwnd_ || !control || !IsWindow(control)) return false;
    if (GetWindowLongPtrW(control, GWLP_USERDATA) != 0) return false;
    Link* link = new (std::nothrow) Link{this, nullptr};
    if (!link) return false;
    SetWindowLongPtrW(control, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(link));
    const LONG_PTR previous = SetWindowLongPtrW(control, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&ViewProc));
    if (!previous) {
        SetWindowLongPtrW(control, GWLP_USERDATA, 0);
        delete link;
        return false;
    }
    link->previous = reinterpret_cast<WNDPROC>(previous);
    link_ = link;
    hwnd_ = control;
    return true;
}

void ControlView::Unsubclass() noexcept {
    if (!hwnd_ || !link_) { hwnd_ = nullptr; link_ = nullptr; return; }
    if (GetWindowLongPtrW(hwnd_, GWLP_WNDPROC) == reinterpret_cast<LONG_PTR>(&ViewProc)) {
        SetWindowLongPtrW(hwnd_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(link_->previous));
        SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
        delete link_;
    } else {
        link_->view = nullptr;   // still chained below another subclass; passes through
    }
    link_ = nullptr;
    hwnd_ = nullptr;
}

LRESULT CALLBACK ControlView::ViewProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    Link* link = reinterpret_cast<Link*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (!link) return DefWindowProcW(hwnd, msg, wParam, lParam);
    const WNDPROC previous = link->previous;
    ControlView* self = link->view;
    if (msg == WM_NCDESTROY) {
        // Last message of the control: let go of it, tell the table, then
        // the control's own processing.
        SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previous));
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        delete link;
        if (self) {
            self->link_ = nullptr;
            if (self->hwnd_ == hwnd) self->hwnd_ = nullptr;
            const Message m = {hwnd, msg, wParam, lParam};
            LRESULT ignored = 0;
            ProcessGuarded(*self, m, ignored);
        }
        return CallWindowProcW(previous, hwnd, msg, wParam, lParam);
    }
    if (self) {
        const Message m = {hwnd, msg, wParam, lParam};
        LRESULT result = 0;
        if (ProcessGuarded(*self, m, result)) return result;
    }
    return CallWindowProcW(previous, hwnd, msg, wParam, lParam);
}

ClassWindow::~ClassWindow() {
    if (hwnd_ && IsWindow(hwnd_)) {
        HWND hwnd = hwnd_;
        hwnd_ = nullptr;
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        DestroyWindow(hwnd);
    }
}

bool ClassWindow::Register(const wchar_t* className, UINT classStyle, HCURSOR cursor, HBRUSH background) {
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof(wc);
    if (GetClassInfoExW(Module::Instance(), className, &wc)) return wc.lpfnWndProc == &WindowProc;
    wc.cbSize = sizeof(wc);
    wc.style = classStyle;
    wc.lpfnWndProc = &WindowProc;
    wc.hInstance = Module::Instance();
    wc.hCursor = cursor;
    wc.hbrBackground = background;
    wc.lpszClassName = className;
    return RegisterClassExW(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

HWND ClassWindow::Create(const wchar_t* className, const wchar_t* title, DWORD style, DWORD exStyle,
                         const RECT& bounds, HWND parent, UINT childId) {
    if (hwnd_) return nullptr;
    HMENU menu = (style & WS_CHILD) ? reinterpret_cast<HMENU>(static_cast<UINT_PTR>(childId)) : nullptr;
    return CreateWindowExW(exStyle, className, title, style, bounds.left, bounds.top, bounds.right - bounds.left,
                           bounds.bottom - bounds.top, parent, menu, Module::Instance(), this);
}

LRESULT CALLBACK ClassWindow::WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    ClassWindow* self;
    if (msg == WM_NCCREATE) {
        self = static_cast<ClassWindow*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        if (self) self->hwnd_ = hwnd;
    } else {
        self = reinterpret_cast<ClassWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    }
    if (!self) return DefWindowProcW(hwnd, msg, wParam, lParam);
    if (msg == WM_NCDESTROY) {
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        self->hwnd_ = nullptr;
    }
    const Message m = {hwnd, msg, wParam, lParam};
    LRESULT result = 0;
    if (ProcessGuarded(*self, m, result)) return result;
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

} // namespace tk

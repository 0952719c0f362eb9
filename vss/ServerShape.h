#pragma once
// Whether the object behind the ProgID lays out its interfaces as Korvane
// calls them.
//
// Korvane calls the server's dual interfaces through their vtables, in the
// order of our own IDL (sourcesafe.h). Another server registered under the
// same ProgID may declare the same members in another order, and a call by
// slot would then run another member. So at connect the object's own type
// information is read (calling nothing but IUnknown and IDispatch's
// GetTypeInfo, or IProvideClassInfo) and every member Korvane calls is looked
// up by name: it must sit at the slot Korvane calls, be of the same kind
// (method, property get or put) and take as many arguments. Interfaces that
// the server hands out as results are followed through the result types of
// the members that return them; IVSSVersion, which Korvane asks for by id, is
// looked up by that id in the same type library.
#include <windows.h>
#include <oaidl.h>
#include <cstddef>
#include "toolkit/String.h"

// One member Korvane calls.
struct ServerMember {
    const wchar_t* iface;     // "IVSSItem"
    const wchar_t* name;      // the name in the type information: "Spec"
    INVOKEKIND kind;          // INVOKE_FUNC, INVOKE_PROPERTYGET or INVOKE_PROPERTYPUT
    int slot;                 // vtable slot, IUnknown's and IDispatch's seven included
    int params;               // arguments, an [out, retval] one included
    const wchar_t* result;    // the interface of an [out, retval] result Korvane calls, else null
};

struct ServerMemberList {
    const ServerMember* first;
    size_t count;
    const ServerMember* begin() const noexcept { return first; }
    const ServerMember* end() const noexcept { return first + count; }
};

// Every member Korvane calls, in the order of sourcesafe.idl.
ServerMemberList ServerMembers() noexcept;

// The member as sourcesafe.h names it: "IVSSItem::get_Spec".
tk::String ServerMemberName(const ServerMember& member);

// Empty when `database` (what the class factory of `clsid` made for
// IID_IVSSDatabase) describes every member at its place; otherwise the
// message for the user, naming the members out of place and the server's
// file. Makes no call into the object's own interfaces. May leave an error
// object of the server pending.
tk::String CheckServerShape(IUnknown* database, REFCLSID clsid);

#!/usr/bin/env python3
"""Writes a copy of sourcesafe.idl with one change to the layout of its
interfaces, as another server behind the same ProgID might declare them.

    reshape_idl.py SHAPE IN OUT

Shapes:
  swapped    IVSSItem's Spec and Name change places
  missing    IVSSItem has no Label
  arguments  IVSSItem's Checkout takes a fourth argument
  kind       IVSSDatabase's UserName is a method, not a property
  deep       IVSSVersion's Date and Action change places (an interface
             reached by its id, not as a result)
  newid      IVSSItem has another interface id but the same layout
"""
import re
import sys


def interface_body(text, name):
    """The span of the members of interface `name` (between its braces)."""
    start = text.index("interface %s : IDispatch" % name)
    open_brace = text.index("{", start)
    close_brace = text.index("}", open_brace)
    return open_brace + 1, close_brace


def member_line(text, begin, end, member):
    pattern = re.compile(r"^.*HRESULT %s\(.*$" % re.escape(member), re.M)
    found = pattern.search(text, begin, end)
    if not found:
        sys.exit("reshape_idl: no member %s" % member)
    return found.start(), found.end()


def swap(text, iface, first, second):
    begin, end = interface_body(text, iface)
    a = member_line(text, begin, end, first)
    b = member_line(text, begin, end, second)
    if a > b:
        a, b = b, a
    return (text[:a[0]] + text[b[0]:b[1]] + text[a[1]:b[0]] + text[a[0]:a[1]] + text[b[1]:])


def edit(text, iface, member, change):
    begin, end = interface_body(text, iface)
    a, b = member_line(text, begin, end, member)
    return text[:a] + change(text[a:b]) + text[b:]


def new_id(text, iface):
    start = text.index("interface %s : IDispatch" % iface)
    uuid = list(re.finditer(r"uuid\([0-9A-Fa-f-]+\)", text[:start]))[-1]
    return text[:uuid.start()] + "uuid(0D5C3E1A-7B4F-4A52-9E61-3C2B8A9F4D17)" + text[uuid.end():]


SHAPES = {
    "swapped": lambda t: swap(t, "IVSSItem", "Spec", "Name"),
    "missing": lambda t: edit(t, "IVSSItem", "Label", lambda line: ""),
    "arguments": lambda t: edit(t, "IVSSItem", "Checkout",
                                lambda line: line.replace("[in] long flags)", "[in] long flags, [in] long extra)")),
    "kind": lambda t: edit(t, "IVSSDatabase", "UserName", lambda line: line.replace("[propget, id(2)]", "[id(2)]")),
    "deep": lambda t: swap(t, "IVSSVersion", "Date", "Action"),
    "newid": lambda t: new_id(t, "IVSSItem"),
}


def main():
    if len(sys.argv) != 4 or sys.argv[1] not in SHAPES:
        sys.exit(__doc__)
    with open(sys.argv[2], encoding="utf-8") as f:
        text = f.read()
    changed = SHAPES[sys.argv[1]](text)
    if changed == text:
        sys.exit("reshape_idl: %s changed nothing" % sys.argv[1])
    with open(sys.argv[3], "w", encoding="utf-8") as f:
        f.write(changed)


if __name__ == "__main__":
    main()

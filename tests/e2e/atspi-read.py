#!/usr/bin/python3
# Reads a running program's accessibility tree over the desktop's
# accessibility bus, as a screen reader reads it.
#
#   atspi-read.py tree PROGRAM     one line per object on the screen:
#                                  role, name, description, the names of the
#                                  objects that label it (" | " between them)
#                                  and its states focused and default, by tabs
#   atspi-read.py focused PROGRAM  the same line for the focused object
#
# Prints nothing when the program is not on the bus.
import sys

import pyatspi


def program(name):
    for application in pyatspi.Registry.getDesktop(0):
        if application is not None and application.name == name:
            return application
    return None


def focused(node, state):
    # A tab bar calls its tabs focused even while the focus is elsewhere;
    # the bar itself says when it has the focus.
    return node.getRole() != pyatspi.ROLE_PAGE_TAB and state.contains(pyatspi.STATE_FOCUSED)


def line(node, state, has_focus):
    labels = []
    for relation in node.getRelationSet():
        if relation.getRelationType() == pyatspi.RELATION_LABELLED_BY:
            labels += [relation.getTarget(i).name for i in range(relation.getNTargets())]
    flags = (["focused"] if has_focus else []) + (["default"] if state.contains(pyatspi.STATE_IS_DEFAULT) else [])
    fields = [node.getRoleName(), node.name, node.description, " | ".join(labels), ",".join(flags)]
    return "\t".join(f.replace("\t", " ").replace("\n", " ") for f in fields)


def walk(node, lines, focus):
    try:
        state = node.getState()
    except Exception:
        return
    if not state.contains(pyatspi.STATE_SHOWING):
        return
    has_focus = focused(node, state)
    lines.append(line(node, state, has_focus))
    if has_focus:
        focus.append(lines[-1])
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        if child is not None:
            walk(child, lines, focus)


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in ("tree", "focused"):
        sys.stderr.write(__doc__ or "usage: atspi-read.py tree|focused PROGRAM\n")
        return 2
    application = program(sys.argv[2])
    if application is None:
        return 0
    lines, focus = [], []
    for i in range(application.childCount):
        window = application.getChildAtIndex(i)
        if window is not None:
            walk(window, lines, focus)
    # The deepest focused object is the one that takes the keys.
    shown = lines if sys.argv[1] == "tree" else focus[-1:]
    sys.stdout.write("".join(text + "\n" for text in shown))
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/python3
"""Prints the AT-SPI tree of a running program, as a screen reader sees it.

Usage: atspi_tree.py APP [dump | press BUTTON]...
Each "dump" prints the tree (role "name" and the text or value of each node, "(hidden)" for
nodes not on screen); "press BUTTON" runs the first action of the push button named BUTTON
and waits for the window to answer. Needs python3-gi and gir1.2-atspi-2.0.
"""
import sys
import time
import warnings

import gi

gi.require_version('Atspi', '2.0')
from gi.repository import Atspi  # noqa: E402

MAX_DEPTH = 12


def find_application(name, wait_seconds=15):
    end = time.time() + wait_seconds
    while time.time() < end:
        desktop = Atspi.get_desktop(0)
        for i in range(desktop.get_child_count()):
            application = desktop.get_child_at_index(i)
            if application is not None and application.get_name() == name:
                return application
        time.sleep(0.3)
    return None


def shown_value(node):
    # The interface getters are deprecated in name only; their successors are missing in 2.46.
    with warnings.catch_warnings():
        warnings.simplefilter('ignore', DeprecationWarning)
        value = node.get_value_iface()
        text = node.get_text_iface()
    if value is not None:
        return ' value=%s' % value.get_current_value()
    if text is not None:
        return ' text=%r' % text.get_text(0, -1)
    return ''


def dump(node, depth=0):
    if node is None or depth > MAX_DEPTH:
        return
    showing = node.get_state_set().contains(Atspi.StateType.SHOWING)
    print('%s%s "%s"%s%s' % ('  ' * depth, node.get_role_name(), node.get_name(),
                             shown_value(node), '' if showing else ' (hidden)'))
    for i in range(node.get_child_count()):
        dump(node.get_child_at_index(i), depth + 1)


def find(node, role, name, depth=0):
    if node is None or depth > MAX_DEPTH:
        return None
    if node.get_role_name() == role and node.get_name() == name:
        return node
    for i in range(node.get_child_count()):
        found = find(node.get_child_at_index(i), role, name, depth + 1)
        if found is not None:
            return found
    return None


def main(arguments):
    application = find_application(arguments[0])
    if application is None:
        sys.exit('no application named %s' % arguments[0])
    steps = arguments[1:]
    while steps:
        if steps[0] == 'dump':
            print('----')
            dump(application)
            steps = steps[1:]
        elif steps[0] == 'press' and len(steps) > 1:
            button = find(application, 'push button', steps[1])
            if button is None:
                sys.exit('no button named %s' % steps[1])
            button.get_action_iface().do_action(0)
            time.sleep(1.5)
            steps = steps[2:]
        else:
            sys.exit(__doc__)


if __name__ == '__main__':
    main(sys.argv[1:])

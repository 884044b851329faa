#!/usr/bin/env python3
"""Reads the UPS through libkelvoipc with ctypes and prints its state.

    python3 ups_status.py [LIBRARY]   (default: libkelvoipc.so.1 from the loader's path)
"""
import ctypes
import sys
import xml.etree.ElementTree as ElementTree


def load(path):
    lib = ctypes.CDLL(path)
    lib.kelvoipc_gadget_new.restype = ctypes.c_void_p
    lib.kelvoipc_gadget_free.argtypes = [ctypes.c_void_p]
    # The reply is kept as a raw pointer so that the library can free it.
    lib.kelvoipc_gadget_request.restype = ctypes.c_void_p
    lib.kelvoipc_gadget_request.argtypes = [ctypes.c_void_p, ctypes.c_char_p]
    lib.kelvoipc_gadget_should_close.argtypes = [ctypes.c_void_p]
    lib.kelvoipc_free.argtypes = [ctypes.c_void_p]
    return lib


def request(lib, gadget, document):
    reply = lib.kelvoipc_gadget_request(gadget, document.encode())
    try:
        return ctypes.string_at(reply).decode("utf-8", "replace") if reply else ""
    finally:
        lib.kelvoipc_free(reply)


def main():
    lib = load(sys.argv[1] if len(sys.argv) > 1 else "libkelvoipc.so.1")
    gadget = lib.kelvoipc_gadget_new()
    if not gadget:
        print("cannot reach the UPS service", file=sys.stderr)
        return 1
    try:
        reply = request(lib, gadget, "<poll><current_status/></poll>")
    finally:
        lib.kelvoipc_gadget_free(gadget)
    poll = ElementTree.fromstring(reply) if reply else None
    if poll is None or poll.findtext("service_not_ready") == "yes":
        print("the UPS service is not running")
        return 1
    status = poll.find("current_status")
    if status is None:
        print("the service is looking for the UPS")
    elif status.findtext("comm_lost") == "yes":
        print("communication with the UPS is lost")
    else:
        print("power: %s, charge: %s %%, runtime: %s s" % (
            status.findtext("power_supplied"), status.findtext("battery_capacity"),
            status.findtext("remain_runtime")))
    return 0


if __name__ == "__main__":
    sys.exit(main())
